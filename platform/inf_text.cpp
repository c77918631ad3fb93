/*
 * Turns INF and INI bytes into sections of keyed lines. Decode picks the encoding, and SplitLines
 * cuts the text into lines. Document::Parse then strips comments, joins continuations, groups
 * lines under case-insensitive headers and hands each body to Tokenize. Once every line is read,
 * %name% references are replaced from the Strings section, which Find and Value then search
 * without case.
 */
#include "platform/inf_text.h"
#include "platform/win_wide.h"

namespace platform::inf {

namespace {

bool IsBlank(WCHAR c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v' || c == 0x1A;
}

Text Trim(const Text& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// A lone CR, a lone LF and a CRLF pair each end one line. Empty lines are kept, so line numbers in
// Parse count them. Text after the last break becomes a final line only when it is non-empty.
std::vector<Text> SplitLines(const Text& text)
{
    std::vector<Text> lines;
    Text current;
    for (size_t i = 0; i < text.size(); ++i) {
        const WCHAR c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.push_back(current);
            current.clear();
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            continue;
        }
        current.push_back(c);
    }
    if (!current.empty()) lines.push_back(current);
    return lines;
}

// Removes a comment (";" outside quotes); tells whether the line ends in a
// continuation backslash, which is removed.
Text StripComment(const Text& line, bool& continues)
{
    bool quoted = false;
    Text out;
    for (WCHAR c : line) {
        // Each double quote flips the quoted state, so a semicolon between quotes stays part of
        // the line.
        if (c == u'"') quoted = !quoted;
        if (c == u';' && !quoted) break;
        out.push_back(c);
    }
    out = Trim(out);
    continues = !out.empty() && out.back() == u'\\';
    if (continues) {
        out.pop_back();
    }
    return out;
}

struct Token {
    Text text;
    bool quoted = false;
};

// Splits "key = a, "b, c", d" into key and fields.
void Tokenize(const Text& body, Line& line)
{
    std::vector<Token> parts;
    Token current;
    bool quoted = false;
    bool sawEquals = false;
    Text pending;     // unquoted run, trimmed at the end of the field
    auto flushPending = [&]() {
        current.text += pending;
        pending.clear();
    };
    auto endField = [&](bool isKey) {
        flushPending();
        Token t = current;
        if (!t.quoted) t.text = Trim(t.text);
        else {
            // Trim the unquoted parts around quoted text.
            t.text = Trim(t.text);
        }
        if (isKey) {
            line.key = t.text;
            line.hasKey = true;
        } else {
            parts.push_back(t);
        }
        current = Token();
    };
    // Example: HWID = "a, b", c gives key HWID, raw "a, b", c and the two fields 'a, b' and 'c'. A
    // doubled quote inside quotes yields one quote character.
    for (size_t i = 0; i < body.size(); ++i) {
        const WCHAR c = body[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < body.size() && body[i + 1] == u'"') {
                    pending.push_back(u'"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                pending.push_back(c);
            }
            continue;
        }
        if (c == u'"') {
            quoted = true;
            current.quoted = true;
            continue;
        }
        // Only the first = splits, and only before any comma: in a, b = c the = stays inside the
        // second field.
        if (c == u'=' && !sawEquals && parts.empty()) {
            sawEquals = true;
            line.raw = Trim(body.substr(i + 1));
            endField(true);
            continue;
        }
        if (c == u',') {
            endField(false);
            continue;
        }
        pending.push_back(c);
    }
    flushPending();
    if (!sawEquals) {
        line.raw = Trim(body);
    }
    // A line such as key = with nothing after it gets no fields, while key = , gets two empty
    // ones.
    const bool lastEmpty = Trim(current.text).empty() && !current.quoted;
    if (!(sawEquals && parts.empty() && lastEmpty)) {
        endField(false);
    }
    for (auto& p : parts) {
        line.fields.push_back(p.text);
    }
    // A line of one value without "=" has that value as its key too.
    if (!line.hasKey && line.fields.size() == 1) {
        line.key = line.fields[0];
    }
}

Text Substitute(const Text& text, const Section* strings)
{
    // Example: with Disk = "Fast Disk" in Strings, %Disk% Drive becomes Fast Disk Drive. %%
    // becomes %, an unknown %name% is kept with its percent signs, and an unclosed % is copied as
    // is.
    if (text.find(u'%') == Text::npos) {
        return text;
    }
    Text out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') {
            out.push_back(text[i]);
            continue;
        }
        const size_t close = text.find(u'%', i + 1);
        if (close == Text::npos) {
            out.append(text, i, Text::npos);
            break;
        }
        const Text name = text.substr(i + 1, close - i - 1);
        if (name.empty()) {
            out.push_back(u'%');
        } else {
            bool found = false;
            if (strings != nullptr) {
                for (const Line& l : strings->lines) {
                    // The first line with that key wins, and a key whose line has no fields is
                    // treated as unknown.
                    if (l.hasKey && EqualNoCase(l.key, name) && !l.fields.empty()) {
                        out += l.fields[0];
                        found = true;
                        break;
                    }
                }
            }
            if (!found) {
                out += text.substr(i, close - i + 1);
            }
        }
        i = close;
    }
    return out;
}

} // namespace

bool EqualNoCase(const Text& a, const Text& b)
{
    if (a.size() != b.size()) return false;
    return _wcsnicmp(a.c_str(), b.c_str(), a.size()) == 0;
}

Text Decode(const std::vector<uint8_t>& bytes)
{
    // UTF-16LE is recognised only by its byte-order mark; a trailing odd byte is dropped.
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        Text text;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            text.push_back(static_cast<WCHAR>(bytes[i] | (bytes[i + 1] << 8)));
        }
        return text;
    }
    size_t start = 0;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        start = 3;
    }
    const std::string raw(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
    bool ascii = true;
    for (unsigned char c : raw) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    // Pure ASCII, or anything after a UTF-8 byte-order mark, goes through FromUtf8 directly.
    if (ascii || start == 3) {
        return platform::text::FromUtf8(raw);
    }
    // Valid UTF-8 is taken as such; anything else byte by byte.
    const Text utf8 = platform::text::FromUtf8(raw);
    // A replacement character in the result is taken as a sign that the bytes were not UTF-8; then
    // each byte becomes the code unit of the same value.
    if (utf8.find(static_cast<WCHAR>(0xFFFD)) == Text::npos) {
        return utf8;
    }
    Text text;
    for (unsigned char c : raw) text.push_back(c);
    return text;
}

bool Document::Parse(const std::vector<uint8_t>& bytes, unsigned* errorLine)
{
    sections_.clear();
    const std::vector<Text> lines = SplitLines(Decode(bytes));
    Section* current = nullptr;
    Text pending;
    for (size_t n = 0; n < lines.size(); ++n) {
        bool continues = false;
        Text body = StripComment(lines[n], continues);
        if (!pending.empty()) {
            body = pending + body;
            pending.clear();
        }
        if (continues) {
            pending = body;
            continue;
        }
        if (body.empty()) {
            continue;
        }
        if (body[0] == u'[') {
            const size_t close = body.find(u']');
            if (close == Text::npos) {
                // The number counts lines as SplitLines produced them, blank ones included, and is
                // 1-based. The sections parsed so far are discarded.
                if (errorLine != nullptr) *errorLine = static_cast<unsigned>(n + 1);
                sections_.clear();
                return false;
            }
            // Text after the closing bracket is ignored. A header repeating an earlier name, in
            // any case, reopens that section, so its lines are appended there.
            const Text name = Trim(body.substr(1, close - 1));
            current = nullptr;
            for (Section& s : sections_) {
                if (EqualNoCase(s.name, name)) current = &s;
            }
            if (current == nullptr) {
                sections_.push_back({name, {}});
                // current is taken again after every push_back, so a reallocation of sections_
                // never leaves it pointing at a moved section.
                current = &sections_.back();
            }
            continue;
        }
        if (current == nullptr) {
            continue; // text before the first section is ignored
        }
        Line line;
        Tokenize(body, line);
        current->lines.push_back(line);
    }
    // String keys are replaced once every section is known.
    const Section* strings = Find(u"Strings");
    // Substitution works on a copy, so strings keeps pointing into the unchanged sections_ and
    // every lookup reads Strings entries as written. Strings itself is left unsubstituted.
    std::vector<Section> resolved = sections_;
    for (Section& s : resolved) {
        if (strings != nullptr && EqualNoCase(s.name, u"Strings")) continue;
        for (Line& l : s.lines) {
            l.key = Substitute(l.key, strings);
            l.raw = Substitute(l.raw, strings);
            for (Text& f : l.fields) f = Substitute(f, strings);
        }
    }
    sections_ = std::move(resolved);
    return true;
}

const Section* Document::Find(const Text& name) const
{
    for (const Section& s : sections_) {
        if (EqualNoCase(s.name, name)) return &s;
    }
    return nullptr;
}

Text Document::Value(const Text& section, const Text& key, size_t index) const
{
    const Section* s = Find(section);
    // Index 0 is rejected since fields are 1-based. The first line whose key matches decides, even
    // when it has too few fields.
    if (s == nullptr || index == 0) return {};
    for (const Line& l : s->lines) {
        if (EqualNoCase(l.key, key)) {
            return index <= l.fields.size() ? l.fields[index - 1] : Text();
        }
    }
    return {};
}

} // namespace platform::inf
