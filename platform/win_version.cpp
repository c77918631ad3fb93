/*
 * Builds a Windows version-information block in memory for a file named in the machine's list of
 * version resources, and answers the file version calls from it. BlockOf maps the caller's path,
 * picks a matching resource and has BuildBlock write it as a tree of nodes through BlockWriter.
 * GetFileVersionInfoSizeW and GetFileVersionInfoW each rebuild the block, returning its size or
 * copying it. VerQueryValueW then walks the caller's copy by a backslash path, using ParseNode and
 * FindChild, and bounds every read by the root node's length word. The size call should come first
 * so the copy is not cut short.
 */
#include "platform/win_version.h"
#include "platform/machine_guard.h"
#include "platform/win_codepage.h"
#include "platform/win_path.h"
#include "platform/win_wide.h"
#include "sim/file_versions.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian; the caller must already have room for both bytes.
void PutWord(Bytes& bytes, size_t at, uint16_t value)
{
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

uint16_t GetWord(const uint8_t* bytes, size_t at)
{
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

void Align(Bytes& bytes)
{
    while (bytes.size() % 4 != 0) bytes.push_back(0);
}

// Writes the text as little-endian UTF-16 and ends it with a 2-byte NUL.
void AppendText(Bytes& bytes, std::u16string_view text)
{
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
}

// Writes nodes (length, value length, type, key, value, children) into one
// block; every node starts on a 4-byte boundary of the block, so its own
// alignment is the block's.
class BlockWriter {
public:
    explicit BlockWriter(Bytes& bytes) : bytes_(bytes) {}

    // Starts a node (after its parent's value or previous child) up to its
    // value; End gives its length once its children are written.
    size_t Begin(std::u16string_view key, uint16_t valueLength, uint16_t type)
    {
        // Aligning first puts each node on a 4-byte boundary after the previous node's value or
        // child.
        Align(bytes_);
        const size_t start = bytes_.size();
        // The length word stays 0 here until End fills it in.
        bytes_.resize(start + 6, 0);
        PutWord(bytes_, start + 2, valueLength);
        PutWord(bytes_, start + 4, type);
        AppendText(bytes_, key);
        Align(bytes_);
        return start;
    }
    // The length runs from the node's start to the current end, so it covers every child written
    // since Begin.
    void End(size_t start) { PutWord(bytes_, start, static_cast<uint16_t>(bytes_.size() - start)); }

    void String(std::u16string_view name, const std::string& utf8)
    {
        size_t units = 0;
        // The first pass only counts UTF-16 units, so the value length is known before the header
        // is written; "abc" gives 3 units and a value length of 4 with the NUL.
        platform::DecodeUtf8(utf8, [&units](char16_t) { ++units; });
        const size_t node = Begin(name, static_cast<uint16_t>(units + 1), 1);
        platform::DecodeUtf8(utf8, [this](char16_t c) {
            bytes_.push_back(static_cast<uint8_t>(c));
            bytes_.push_back(static_cast<uint8_t>(c >> 8));
        });
        bytes_.push_back(0);
        bytes_.push_back(0);
        End(node);
    }

    Bytes& bytes() { return bytes_; }

private:
    Bytes& bytes_;
};

// Packs two parts into one DWORD: for a version {1, 2, 3, 4}, high 0 gives 0x00010002 and high 2
// gives 0x00030004.
DWORD Word(const std::array<uint16_t, 4>& parts, size_t high)
{
    return (static_cast<DWORD>(parts[high]) << 16) | parts[high + 1];
}

Bytes BuildBlock(const sim::files::VersionResource& resource)
{
    // Room for the nodes and the three strings at once.
    Bytes bytes;
    bytes.reserve(400 + 2 * (resource.companyName.size() + resource.internalName.size()));
    BlockWriter writer(bytes);
    uint16_t fixedLength = 0;
    VS_FIXEDFILEINFO info{};
    if (resource.hasFixedPart) {
        info.dwSignature = VS_FFI_SIGNATURE;
        info.dwStrucVersion = VS_FFI_STRUCVERSION;
        info.dwFileVersionMS = Word(resource.fileVersion, 0);
        info.dwFileVersionLS = Word(resource.fileVersion, 2);
        info.dwProductVersionMS = Word(resource.productVersion, 0);
        info.dwProductVersionLS = Word(resource.productVersion, 2);
        info.dwFileFlagsMask = 0x3F;
        info.dwFileOS = 0x00040004;
        info.dwFileType = 3;
        info.dwFileSubtype = 7;
        fixedLength = static_cast<uint16_t>(sizeof(info));
        // A shorter fixedPartLength copies only that many leading bytes of info, and the root's
        // value length says so.
        if (resource.fixedPartLength && *resource.fixedPartLength < sizeof(info)) {
            fixedLength = static_cast<uint16_t>(*resource.fixedPartLength);
        }
    }
    // Type 0 marks a binary value whose length is in bytes, as against type 1 text counted in
    // units.
    const size_t root = writer.Begin(u"VS_VERSION_INFO", fixedLength, 0);
    const auto* fixed = reinterpret_cast<const uint8_t*>(&info);
    bytes.insert(bytes.end(), fixed, fixed + fixedLength);

    const size_t stringInfo = writer.Begin(u"StringFileInfo", 0, 1);
    const size_t table = writer.Begin(u"040904B0", 0, 1);
    if (!resource.companyName.empty()) writer.String(u"CompanyName", resource.companyName);
    if (!resource.internalName.empty()) writer.String(u"InternalName", resource.internalName);
    if (resource.hasFixedPart) {
        char text[48];
        const auto& v = resource.fileVersion;
        std::snprintf(text, sizeof(text), "%u.%u.%u.%u", v[0], v[1], v[2], v[3]);
        writer.String(u"FileVersion", text);
    }
    writer.End(table);
    writer.End(stringInfo);

    const size_t varInfo = writer.Begin(u"VarFileInfo", 0, 1);
    // The one string table's language (0409) and code page (04B0).
    const size_t translation = writer.Begin(u"Translation", 4, 0);
    bytes.insert(bytes.end(), {0x09, 0x04, 0xB0, 0x04});
    writer.End(translation);
    writer.End(varInfo);
    writer.End(root);
    return bytes;
}

std::optional<Bytes> BlockOf(LPCWSTR fileName)
{
    // A null name fails with ERROR_INVALID_PARAMETER.
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    const platform::MappedPath mapped = platform::MapPath(std::u16string_view(fileName));
    if (!mapped.ok) {
        SetLastError(mapped.error);
        return std::nullopt;
    }
    const auto resources =
        platform::AskMachine(std::shared_ptr<const std::vector<sim::files::VersionResource>>(),
                             [] { return sim::files::SharedVersionResources(); });
    // When the machine cannot give the list, this fails without setting a last error.
    if (!resources) return std::nullopt;
    // The installed drivers' files are there whether or not the sandbox holds them.
    for (const auto& resource : *resources) {
        // Installed entries match case-insensitively and before the host file is looked at.
        if (!resource.installed) continue;
        const platform::MappedPath listed = platform::MapPath(platform::text::FromUtf8(resource.path));
        if (listed.ok && platform::EqualNoCase(listed.host, mapped.host)) return BuildBlock(resource);
    }
    struct stat info {};
    // A missing file or a directory fails as ERROR_FILE_NOT_FOUND.
    if (stat(mapped.host.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    // For a file that exists, any entry matches, installed or not, but only on an exact host path.
    for (const auto& resource : *resources) {
        const platform::MappedPath listed = platform::MapPath(platform::text::FromUtf8(resource.path));
        if (listed.ok && listed.host == mapped.host) {
            return BuildBlock(resource);
        }
    }
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return std::nullopt;
}

// A node of the block, checked against the bytes its parent holds.
struct Parsed {
    size_t start = 0;
    size_t end = 0; // start + length
    size_t key = 0; // where its key's units start in the block
    size_t keyLength = 0; // units
    size_t value = 0;
    size_t valueBytes = 0;
    uint16_t valueLength = 0;
    size_t children = 0;
};

// Rejects a node whose header, key or value would pass limit, so every read stays inside the
// parent's bytes.
std::optional<Parsed> ParseNode(const uint8_t* block, size_t start, size_t limit)
{
    if (start + 6 > limit) return std::nullopt;
    Parsed node;
    node.start = start;
    const size_t length = GetWord(block, start);
    // A length under 6 cannot hold the header, and refusing it also keeps a zero length from
    // stalling FindChild's walk.
    if (length < 6 || start + length > limit) return std::nullopt;
    node.end = start + length;
    node.valueLength = GetWord(block, start + 2);
    const uint16_t type = GetWord(block, start + 4);
    size_t at = start + 6;
    node.key = at;
    for (;;) {
        if (at + 2 > node.end) return std::nullopt;
        const char16_t c = GetWord(block, at);
        at += 2;
        if (c == 0) break;
        ++node.keyLength;
    }
    // Offsets align relative to the block's start, matching BlockWriter, which aligns by the
    // vector's size.
    at = (at + 3) & ~static_cast<size_t>(3);
    node.value = at;
    // Text values count 2-byte units: a valueLength of 4 means 8 bytes.
    node.valueBytes = type == 1 ? static_cast<size_t>(node.valueLength) * 2 : node.valueLength;
    if (node.value + node.valueBytes > node.end) return std::nullopt;
    node.children = (node.value + node.valueBytes + 3) & ~static_cast<size_t>(3);
    return node;
}

// True when the node's key equals the name without case (ASCII letters).
bool KeyIs(const uint8_t* block, const Parsed& node, std::u16string_view name)
{
    if (node.keyLength != name.size()) return false;
    // Only ASCII letters fold, so other characters must match exactly.
    const auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; };
    for (size_t i = 0; i < name.size(); ++i) {
        if (fold(GetWord(block, node.key + 2 * i)) != fold(name[i])) return false;
    }
    return true;
}

std::optional<Parsed> FindChild(const uint8_t* block, const Parsed& parent, std::u16string_view key)
{
    size_t at = parent.children;
    while (at < parent.end) {
        const auto child = ParseNode(block, at, parent.end);
        // A malformed child ends the search rather than being skipped.
        if (!child) return std::nullopt;
        if (KeyIs(block, *child, key)) return child;
        at = (child->end + 3) & ~static_cast<size_t>(3);
    }
    return std::nullopt;
}

} // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle)
{
    // The handle is always zeroed; a result of 0 means the block could not be built.
    if (handle != nullptr) *handle = 0;
    const auto block = BlockOf(fileName);
    return block ? static_cast<DWORD>(block->size()) : 0;
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD length, LPVOID data)
{
    if (data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto block = BlockOf(fileName);
    if (!block) return FALSE;
    // When length is shorter than the block, only the first length bytes are copied.
    const size_t n = std::min<size_t>(length, block->size());
    if (n < block->size() && n >= 2) {
        // Rewriting the root length to the copied count keeps VerQueryValueW inside the caller's
        // buffer: a block of 300 bytes copied into 100 gets a root length of 100.
        PutWord(*block, 0, static_cast<uint16_t>(n));
    }
    std::memcpy(data, block->data(), n);
    return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length)
{
    if (block == nullptr || subBlock == nullptr || buffer == nullptr || length == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* bytes = static_cast<const uint8_t*>(block);
    // The root length word bounds the walk, so the block must hold at least its first two bytes.
    const size_t limit = GetWord(bytes, 0);
    auto node = ParseNode(bytes, 0, limit);
    if (!node) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return FALSE;
    }
    const std::u16string_view path(subBlock);
    size_t at = 0;
    bool root = true;
    while (at < path.size()) {
        while (at < path.size() && path[at] == u'\\') ++at;
        if (at >= path.size()) break;
        const size_t next = std::min(path.find(u'\\', at), path.size());
        node = FindChild(bytes, *node, path.substr(at, next - at));
        if (!node) {
            SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
            return FALSE;
        }
        root = false;
        at = next;
    }
    // A root whose fixed part is cut short answers what it holds: the
    // length tells the caller.
    if (node->valueBytes == 0) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return FALSE;
    }
    *buffer = const_cast<uint8_t*>(bytes + node->value);
    *length = root ? static_cast<UINT>(node->valueBytes) : node->valueLength;
    return TRUE;
}
