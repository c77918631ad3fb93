/*
 * Maps each setup message and a language code to one of six fixed texts. kMessages holds one row
 * per SetupMessage value, in enum order, with six columns per row in the order en, fr, it, de, es,
 * ja. TableOf picks the row from the enum's integer value, and LanguageIndex picks the column.
 * DirectMessage can return any column, InstallMessage only the Japanese or English one, and
 * EnglishMessage always column 0. CopyMessage then puts the chosen text into a caller's fixed-size
 * buffer.
 */
#include "Source/basecomp_messages.h"
#include "Source/cstr.h"

namespace {

using Table = LPCWSTR[6];

// Rows must stay in the same order as the SetupMessage enumerators, eight of each, because TableOf
// indexes by the enum's integer value. A new message needs a new row at the matching position,
// with all six columns filled.
const Table kMessages[] = {
    // no devices specified
    {WIDE("No supported devices were specified."), WIDE("Aucun périphérique pris en charge n'a été spécifié"),
     WIDE("No supported devices were specified."), WIDE("Es wurden keine unterstützten Treiber angegeben"),
     WIDE("No se especificó ningún dispositivo compatible."), WIDE("サポートされているデバイスが指定されていません。")},
    // no devices to install
    {WIDE("No devices were found to install."), WIDE("Pas de périphérique à installer"),
     WIDE("No devices were found to install."), WIDE("Es wurden keine zu installierenden Geräte gefunden"),
     WIDE("No se encontró ningún dispositivo para instalar."), WIDE("インストールするデバイスが見つかりませんでした。")},
    // device failure
    {WIDE("Installation failed on at least one device.  One of the devices may have been deleted through Device "
          "Manager and a reboot may be necessary to complete the driver installation for this device."),
     WIDE("L'installation a échoué sur un périphérique au moins. Il se peut que l'un des périphériques ait été "
          "supprimé via le Gestionnaire de périphériques et qu'un réamorçage soit nécessaire pour achever "
          "l'installation du pilote de ce périphérique."),
     WIDE("Installazione non riuscita su almeno un dispositivo. Uno dei dispositivi potrebbe essere stato eliminato "
          "da Gestione periferiche e potrebbe essere necessario riavviare il computer per completare l'installazione "
          "del driver per questo dispositivo."),
     WIDE("Die Installation auf mindestens einem Gerät ist fehlgeschlagen. Vielleicht wurde ein Gerät im "
          "Geräte-Manager gelöscht, und der Computer muß zur vollständigen Installation des Treibers für dieses Gerät "
          "neu gestartet werden."),
     WIDE("La instalación ha fallado en un dispositivo como mínimo.  Quizá uno de los dispositivos se ha eliminado "
          "mediante el Administrador de dispositivos y es necesario volver a arrancar para finalizar la instalación "
          "del controlador de este dispositivo."),
     WIDE("1つ以上のデバイスでインストールが失敗しました。デバイスのうちの1つがデバイス マネージャによって削除された"
          "可能性があり、このデバイスのドライバのインストールを完了するには、再起動が必要な場合があります。")},
    // shell command
    {WIDE("An error occurred during the ShellExecute command."), WIDE("An error occurred during the ShellExecute command."),
     WIDE("An error occurred during the ShellExecute command."), WIDE("An error occurred during the ShellExecute command."),
     WIDE("An error occurred during the ShellExecute command."), WIDE("An error occurred during the ShellExecute command.")},
    // INF type
    {WIDE("Unknown INF file type -- installation will not continue."),
     WIDE("Type de fichier INF inconnu -- installation interrompue"),
     WIDE("Unknown INF file type -- installation will not continue."),
     WIDE("Unbekannter INF-Dateityp -- die Installation wird nicht fortgesetzt"),
     WIDE("Tipo de archivo INF desconocido. La instalación no continuará."),
     WIDE("不明なINFファイル タイプです -- インストールを続行できません")},
    // OS
    {WIDE("The OS is not supported.\r\n"), WIDE("Le système d'exploitation n'est pas pris en charge\r\n"),
     WIDE("The OS is not supported.\r\n"), WIDE("Das Betriebssystem wird nicht unterstützt\r\n"),
     WIDE("El sistema operativo no es compatible.\r\n"), WIDE("このOSはサポートされていません。\r\n")},
    // disk space
    {WIDE("There is not enough disk space to install this component.\r\n"),
     WIDE("Espace disque insuffisant pour l'installation du composant.\r\n"),
     WIDE("There is not enough disk space to install this component.\r\n"),
     WIDE("Für die Installation dieser Komponente steht nicht genügend freier Festplattenspeicherplatz zur "
          "Verfügung.\r\n"),
     WIDE("No dispone de suficiente espacio en el disco para instalar este componente.\r\n"),
     WIDE("このコンポーネントをインストールするために必要なディスク容量がありません。\r\n")},
    // removal
    {WIDE("The component is marked for removal upon the next reboot.  Install can not continue.\r\n"),
     WIDE("Le composant sera supprimé au prochain démarrage.  L'installation ne peut pas continuer.\r\n"),
     WIDE("The component is marked for removal upon the next reboot.  Install can not continue.\r\n"),
     WIDE("Die markierte Komponente wird beim nächsten Neustart des Systems entfernt.  Die Installation kann nicht "
          "fortgesetzt werden.\r\n"),
     WIDE("El componente está marcado para eliminarlo la próxima vez que reinicie.  La instalación no puede "
          "continuar.\r\n"),
     WIDE("このコンポーネントは次回のリブート時に削除されるようにマークされています。インストールを続行できません。\r\n")},
};

const Table& TableOf(SetupMessage message)
{
    // The index is the enumerator's position, so kDeviceFailure (2) reads the third row.
    return kMessages[static_cast<int>(message)];
}

} // namespace

int LanguageIndex(LPCWSTR language)
{
    // A missing language falls back to the English column.
    if (language == nullptr) {
        return 0;
    }
    // The position in this list plus one is the column number, because column 0 is reserved for
    // English and has no code here.
    static const LPCWSTR kCodes[] = {WIDE("fr"), WIDE("it"), WIDE("de"), WIDE("es"), WIDE("ja")};
    const CStr code(language);
    // Only whole codes match: "JA" gives 5, but "fr-FR" or "jpn" give 0, as does any unlisted
    // code.
    for (int i = 0; i < 5; ++i) {
        if (code.CompareNoCase(kCodes[i]) == 0) {
            return i + 1;
        }
    }
    return 0;
}

LPCWSTR DirectMessage(SetupMessage message, LPCWSTR language)
{
    return TableOf(message)[LanguageIndex(language)];
}

LPCWSTR InstallMessage(SetupMessage message, LPCWSTR language)
{
    const Table& table = TableOf(message);
    // Only Japanese is honoured here, and every other language, French included, gets the English
    // column. A Japanese entry that is empty (first character 0) also falls back. So "ja" with a
    // filled column returns the Japanese text, and "fr" returns the English one.
    return LanguageIndex(language) == 5 && table[5][0] != 0 ? table[5] : table[0];
}

LPCWSTR EnglishMessage(SetupMessage message)
{
    return TableOf(message)[0];
}

void CopyMessage(LPWSTR out, DWORD length, LPCWSTR text)
{
    // Nothing is written when there is no room even for the terminator. text itself is read
    // without a check, so it must not be null.
    if (out == nullptr || length == 0) {
        return;
    }
    DWORD n = 0;
    // Stops one short of the buffer so the terminator fits. With length 4 and text "abcdef", three
    // characters are copied and out[3] becomes 0. With length 1, only the terminator is written.
    while (n + 1 < length && text[n] != 0) {
        out[n] = text[n];
        ++n;
    }
    out[n] = 0;
}
