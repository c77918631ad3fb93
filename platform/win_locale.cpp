/*
 * Formats times and dates the way GetTimeFormatW and GetDateFormatW do. The picture string comes
 * from the caller, or else from locale formats read out of the simulated machine's description.
 * Split breaks the picture into runs of field letters and literal text. DropFields then removes
 * fields the flags exclude. Each remaining field is rendered as digits or a name, and Deliver
 * copies the result out using the Windows buffer-size protocol.
 */
#include "platform/machine_guard.h"
#include "platform/win_locale.h"
#include "platform/clock.h"
#include "platform/win_error.h"
#include "platform/win_time.h"
#include "platform/win_wide.h"
#include "sim/machine.h"

#include <ctime>
#include <string>
#include <vector>

namespace {

using Text = std::basic_string<WCHAR>;

// Built-in defaults. MachineFormats overrides a field only with a string value found under the
// machine's "locale" object.
struct LocaleFormats {
    Text time = u"h:mm:ss tt";
    Text shortDate = u"M/d/yyyy";
    Text longDate = u"dddd, MMMM d, yyyy";
    Text am = u"AM";
    Text pm = u"PM";
};

LocaleFormats MachineFormats();

LocaleFormats CurrentFormats()
{
    // The built-in defaults and the reader of the machine's locale are both handed to
    // platform::AskMachine, which returns the formats to use.
    return platform::AskMachine(LocaleFormats(), [] { return MachineFormats(); });
}

LocaleFormats MachineFormats()
{
    LocaleFormats formats;
    auto& machine = sim::Machine::Current();
    // The machine's mutex stays held until return, so the take lookups below still read the
    // description under the lock.
    std::lock_guard<std::recursive_mutex> guard(machine.Mutex());
    const auto& description = machine.Description();
    const auto it = description.find("locale");
    if (it == description.end() || !it->is_object()) {
        return formats;
    }
    // A missing key or a non-string value leaves the target at its default.
    auto take = [&](const char* key, Text& target) {
        const auto value = it->find(key);
        if (value != it->end() && value->is_string()) {
            target = platform::text::FromUtf8(value->get<std::string>());
        }
    };
    take("time_format", formats.time);
    take("short_date_format", formats.shortDate);
    take("long_date_format", formats.longDate);
    take("am", formats.am);
    take("pm", formats.pm);
    return formats;
}

SYSTEMTIME LocalNow()
{
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return st;
}

// One element of a picture: a run of one field letter, or literal text.
struct Element {
    WCHAR letter = 0; // 0 for literal text
    size_t count = 0;
    Text literal;
};

// Adjacent literal pieces are merged, so the result never holds two literal elements in a row.
// Example with letters "hHmst": "h:mm tt" gives {h,1}, ":", {m,2}, " ", {t,2}. Text in single
// quotes is literal, and a doubled quote inside it yields one quote. An unclosed quote runs to the
// end of the picture.
std::vector<Element> Split(const Text& picture, const Text& letters)
{
    std::vector<Element> out;
    for (size_t i = 0; i < picture.size();) {
        const WCHAR c = picture[i];
        if (letters.find(c) != Text::npos) {
            size_t n = 1;
            while (i + n < picture.size() && picture[i + n] == c) {
                ++n;
            }
            out.push_back({c, n, {}});
            i += n;
            continue;
        }
        Text literal;
        if (c == u'\'') {
            ++i;
            while (i < picture.size()) {
                if (picture[i] == u'\'') {
                    if (i + 1 < picture.size() && picture[i + 1] == u'\'') {
                        literal.push_back(u'\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal.push_back(picture[i++]);
            }
        } else {
            literal.push_back(c);
            ++i;
        }
        if (!out.empty() && out.back().letter == 0) {
            out.back().literal += literal;
        } else {
            out.push_back({0, 0, literal});
        }
    }
    return out;
}

// Drops the fields for which `drop` holds together with the literal text
// that separates them from the field before.
template <typename Pred>
std::vector<Element> DropFields(const std::vector<Element>& elements, Pred drop)
{
    // Example: dropping 's' from "h:mm:ss tt" gives h ":" mm ":" ss " " tt. At ss the preceding
    // ":" is popped, leaving "h:mm tt". A dropped field at the very start removes the literal
    // after it instead.
    std::vector<Element> out;
    for (size_t i = 0; i < elements.size(); ++i) {
        if (elements[i].letter != 0 && drop(elements[i].letter)) {
            if (!out.empty() && out.back().letter == 0) {
                out.pop_back();
            } else if (out.empty() && i + 1 < elements.size() && elements[i + 1].letter == 0) {
                ++i;
            }
            continue;
        }
        out.push_back(elements[i]);
    }
    return out;
}

// Digits are built most significant first, then left-padded with zeros. Number(7, 2) is "07". A
// value with more digits than minDigits is never cut.
Text Number(unsigned value, size_t minDigits)
{
    Text digits;
    do {
        digits.insert(digits.begin(), static_cast<WCHAR>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    while (digits.size() < minDigits) {
        digits.insert(digits.begin(), u'0');
    }
    return digits;
}

// Returns a length that counts the terminator, so "abc" needs 4. A cch of 0 only asks for that
// size and writes nothing. A buffer too small returns 0 with ERROR_INSUFFICIENT_BUFFER.
int Deliver(const Text& text, LPWSTR out, int cch)
{
    const int needed = static_cast<int>(text.size() + 1);
    if (cch == 0) {
        return needed;
    }
    if (out == nullptr || cch < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        out[i] = text[i];
    }
    out[text.size()] = 0;
    return needed;
}

const char16_t* const kDays[] = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
const char16_t* const kMonths[] = {u"January", u"February", u"March", u"April", u"May", u"June", u"July",
                                   u"August", u"September", u"October", u"November", u"December"};

} // namespace

int GetTimeFormatW(LCID, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out, int cch)
{
    if (cch < 0 || (cch > 0 && out == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const SYSTEMTIME st = time != nullptr ? *time : LocalNow();
    // Only the hour, minute and second are checked, since these are the only fields formatted.
    if (st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const LocaleFormats formats = CurrentFormats();
    const Text picture = format != nullptr ? Text(format) : formats.time;
    std::vector<Element> elements = Split(picture, u"hHmst");
    elements = DropFields(elements, [&](WCHAR letter) {
        if ((flags & TIME_NOMINUTESORSECONDS) != 0 && (letter == u'm' || letter == u's')) return true;
        if ((flags & TIME_NOSECONDS) != 0 && letter == u's') return true;
        if ((flags & TIME_NOTIMEMARKER) != 0 && letter == u't') return true;
        return false;
    });
    Text text;
    for (const Element& e : elements) {
        if (e.letter == 0) {
            text += e.literal;
            continue;
        }
        // Runs longer than two letters still give two digits, so "hhh" formats like "hh".
        const size_t width = e.count >= 2 ? 2 : 1;
        switch (e.letter) {
        case u'h':
            if ((flags & TIME_FORCE24HOURFORMAT) != 0) {
                text += Number(st.wHour, width);
            } else {
                // Maps hour 0 to 12 and hour 13 to 1.
                const unsigned h12 = st.wHour % 12 == 0 ? 12 : st.wHour % 12;
                text += Number(h12, width);
            }
            break;
        case u'H': text += Number(st.wHour, width); break;
        case u'm': text += Number(st.wMinute, width); break;
        case u's': text += Number(st.wSecond, width); break;
        case u't': {
            const Text& marker = st.wHour < 12 ? formats.am : formats.pm;
            // A single 't' takes only the first character of the marker, for example "A" from
            // "AM".
            text += e.count == 1 ? marker.substr(0, 1) : marker;
            break;
        }
        default: break;
        }
    }
    return Deliver(text, out, cch);
}

int GetDateFormatW(LCID, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR out, int cch)
{
    if (cch < 0 || (cch > 0 && out == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    SYSTEMTIME st = date != nullptr ? *date : LocalNow();
    if (st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 || st.wDay > 31) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The day of the week is computed, as Windows does, not taken from the caller.
    tm probe{};
    probe.tm_year = st.wYear - 1900;
    probe.tm_mon = st.wMonth - 1;
    probe.tm_mday = st.wDay;
    probe.tm_hour = 12;
    // The return value is ignored: the call is made only so that timegm normalises probe and fills
    // in tm_wday.
    timegm(&probe);
    st.wDayOfWeek = static_cast<WORD>(probe.tm_wday);
    const LocaleFormats formats = CurrentFormats();
    // With no caller picture, DATE_LONGDATE selects the long form; otherwise the short form is
    // used.
    const Text picture = format != nullptr ? Text(format)
                                           : ((flags & DATE_LONGDATE) != 0 ? formats.longDate : formats.shortDate);
    Text text;
    for (const Element& e : Split(picture, u"dMyg")) {
        if (e.letter == 0) {
            text += e.literal;
            continue;
        }
        switch (e.letter) {
        case u'd':
            // "d" and "dd" give the day number, padded to the run's length. "ddd" gives the first
            // three letters of the day name, and four or more letters give the full name. The 'M'
            // case follows the same rules for months.
            if (e.count <= 2) text += Number(st.wDay, e.count);
            else if (e.count == 3) text += Text(kDays[st.wDayOfWeek]).substr(0, 3);
            else text += kDays[st.wDayOfWeek];
            break;
        case u'M':
            if (e.count <= 2) text += Number(st.wMonth, e.count);
            else if (e.count == 3) text += Text(kMonths[st.wMonth - 1]).substr(0, 3);
            else text += kMonths[st.wMonth - 1];
            break;
        case u'y':
            // For wYear 107: "y" gives "7", "yy" gives "07", and three or more letters give
            // "0107".
            if (e.count <= 2) text += Number(st.wYear % 100, e.count == 1 ? 1 : 2);
            else text += Number(st.wYear, 4);
            break;
        // Every run of 'g', whatever its length, gives the same era text.
        case u'g': text += u"A.D."; break;
        default: break;
        }
    }
    return Deliver(text, out, cch);
}
