/*
 * Loads and checks the component XML, then answers its file name, component type, translated
 * names, version and category. It also picks firmware image files whose names carry hex-encoded
 * tags. Read and Parse hand the text to the base handler and then call Validate, so a document
 * missing a required item raises at load time. For each folder, FindImageFile lists the ".fw"
 * files, decodes each name into a tag map with ParseImageFileName and chooses one by the device's
 * kind and product id. GetImageVersion and FindImageVersion read that file's 'v' tag and fall back
 * to the XML version.
 */
#include "os_common/xml/file/componentXmlHandler.h"

#include "os_common/file/fileHandler.h"
#include "os_common/generic/stringHelpers.h"
#include "os_common/hal/flashDevice.h"

#include <sstream>

namespace VelaComponent {

namespace {

const std::string kFilenamePath = "/filename";
const std::string kKeyGroupPath = "/sw_keys/sw_keys_and";
const std::string kExpectedPathPath = "/sw_keys/sw_keys_and/sw_key/sw_key_expectedpath";
const std::string kNamePath = "/name/name_xlate";
const std::string kAltNamePath = "/alt_name/alt_name_xlate";
const std::string kVersionPath = "/version/value";
const std::string kCategoryPath = "/category/key";
const std::string kLangAttribute = "lang";
const std::string kHostCategory = "2900214";
// Only directory entries ending in this suffix are considered as images.
const std::string kImageSuffix = ".fw";
const std::string kKindCtrl = "ctrl";
const std::string kKindSep = "sep";
const std::string kKindDisk = "disk";

} // namespace

ComponentXmlHandler::ComponentXmlHandler() = default;

ComponentXmlHandler::~ComponentXmlHandler() = default;

void ComponentXmlHandler::Read(FileManager::FileInterface* file)
{
    Xml::XmlHandlerBase::Read(file);
    Validate();
}

void ComponentXmlHandler::Parse(const char* text)
{
    Xml::XmlHandlerBase::Parse(text);
    Validate();
}

// Walks the indexed entries at the path until HasElement fails and accepts the first whose lang
// attribute matches and whose value is non-empty, so an empty entry for the language does not
// count.
bool ComponentXmlHandler::HasTranslation(const std::string& path, const std::string& language) const
{
    for (unsigned int i = 0; root.HasElement(path, i); ++i) {
        const Xml::XmlHandlerElement* entry = root.GetElement(path, i);
        if (entry->GetAttributeValue(kLangAttribute) == language && !entry->GetValue().empty()) {
            return true;
        }
    }
    return false;
}

// Checks run in a fixed order and stop at the first failure: file name, first expected path, each
// key group's name and expected path, English name and alt name, then the version and category
// attributes.
void ComponentXmlHandler::Validate() const
{
    if (!root.HasElement(kFilenamePath) || root.GetElementValue(kFilenamePath).empty()) {
        VELA_THROW_DETAIL(InvalidOrMissingTagException, "Element Value At: " << kFilenamePath);
    }
    if (!root.HasElement(kExpectedPathPath) || root.GetElementValue(kExpectedPathPath).empty()) {
        VELA_THROW_DETAIL(InvalidOrMissingTagException, "Element Value At: " << kExpectedPathPath);
    }
    // Paths inside this loop are relative to each key group, so every group, not just the first,
    // needs a named key with an expected path.
    for (unsigned int i = 0; root.HasElement(kKeyGroupPath, i); ++i) {
        const Xml::XmlHandlerElement* group = root.GetElement(kKeyGroupPath, i);
        if (group->GetAttributeValue("sw_key/name").empty()) {
            VELA_THROW_DETAIL(InvalidOrMissingTagException, "Attribute 'name' at: sw_keys/sw_keys_and/sw_key");
        }
        if (group->GetElementValue("sw_key/sw_key_expectedpath").empty()) {
            VELA_THROW_DETAIL(InvalidOrMissingTagException, "Element Value At: " << kExpectedPathPath);
        }
    }
    if (!HasTranslation(kNamePath, "en")) {
        VELA_THROW_DETAIL(InvalidOrMissingTagException, "Element Value At: " << kNamePath);
    }
    if (!HasTranslation(kAltNamePath, "en")) {
        VELA_THROW_DETAIL(InvalidOrMissingTagException, "Element Value At: " << kAltNamePath);
    }
    if (!root.HasAttribute(kVersionPath) || root.GetAttributeValue(kVersionPath).empty()) {
        VELA_THROW_DETAIL(InvalidOrMissingTagException, "Attribute Value At: " << kVersionPath);
    }
    if (!root.HasAttribute(kCategoryPath) || root.GetAttributeValue(kCategoryPath).empty()) {
        VELA_THROW_DETAIL(InvalidOrMissingTagException, "Attribute Value At: " << kCategoryPath);
    }
}

std::string ComponentXmlHandler::GetFilename() const
{
    return GetElementAs<std::string>(kFilenamePath);
}

std::string ComponentXmlHandler::GetComponentType() const
{
    return GetElementAs<std::string>(kExpectedPathPath);
}

// Unlike HasTranslation, the first entry with the language wins even if its value is empty; no
// matching entry gives the empty text.
std::string ComponentXmlHandler::GetTranslation(const std::string& path, const std::string& language) const
{
    for (unsigned int i = 0; root.HasElement(path, i); ++i) {
        const Xml::XmlHandlerElement* entry = root.GetElement(path, i);
        if (entry->GetAttributeValue(kLangAttribute) == language) {
            return entry->GetValue();
        }
    }
    return std::string();
}

std::string ComponentXmlHandler::GetName(std::string language) const
{
    return GetTranslation(kNamePath, language);
}

std::string ComponentXmlHandler::GetAltName(std::string language) const
{
    return GetTranslation(kAltNamePath, language);
}

std::string ComponentXmlHandler::GetVersion() const
{
    return GetAttributeAs<std::string>(kVersionPath);
}

bool ComponentXmlHandler::IsHostComponent() const
{
    return GetAttributeAs<std::string>(kCategoryPath) == kHostCategory;
}

// A folder without a fitting image yields an empty image path, which decodes to no version, so the
// XML version is answered instead.
std::string ComponentXmlHandler::GetImageVersion(const hal::FlashDeviceBase* device, const std::string& folder) const
{
    FileManager::Directory directory(folder);
    const std::string version = GetImageFileVersion(FindImageFile(directory, device));
    directory.Close();
    return version.empty() ? GetVersion() : version;
}

// GetImageVersion already substitutes GetVersion, so whenever that is non-empty the first folder's
// answer is taken and later folders are not opened; the loop moves on only while answers are
// empty.
std::string ComponentXmlHandler::FindImageVersion(const hal::FlashDeviceBase* device,
                                                  const std::vector<std::string>& folders) const
{
    std::string result = GetVersion();
    for (const std::string& folder : folders) {
        const std::string version = GetImageVersion(device, folder);
        if (!version.empty()) {
            result = version;
            break;
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// Image file names

unsigned char ComponentXmlHandler::DecodeHexByte(const std::string& pair)
{
    // Reads the pair as hex, e.g. "76" gives 0x76 (118); text with no hex digit at its start gives
    // 0, which ParseImageFileName treats as a field separator.
    std::istringstream stream(pair);
    int value = 0;
    stream >> std::hex >> value;
    if (stream.fail()) {
        return 0;
    }
    return static_cast<unsigned char>(value & 0xFF);
}

ComponentXmlHandler::ImageTags ComponentXmlHandler::ParseImageFileName(const std::string& name)
{
    ImageTags tags;
    // Only the base name up to its first dot is decoded, so the extension and anything after an
    // earlier dot are ignored.
    std::string encoded = FileManager::GetBaseName(name, std::string());
    const size_t dot = encoded.find('.');
    if (dot != std::string::npos) {
        encoded.erase(dot);
    }
    bool haveTag = false;
    char tag = 0;
    std::string value;
    // Bytes come in hex pairs and a trailing odd digit is ignored. The first nonzero byte opens a
    // tag and the bytes after it up to a zero byte form its value; e.g. "746374726c007631" gives
    // 't' = "ctrl" and 'v' = "1". Zero bytes while no tag is open are skipped, and a repeated tag
    // keeps its last value.
    for (size_t i = 0; i + 1 < encoded.size(); i += 2) {
        const char byte = static_cast<char>(DecodeHexByte(encoded.substr(i, 2)));
        if (!haveTag) {
            if (byte != 0) {
                tag = byte;
                haveTag = true;
            }
        } else if (byte == 0) {
            tags[tag] = value;
            haveTag = false;
            value.clear();
        } else {
            value += byte;
        }
    }
    // The last field need not end in a zero byte.
    if (haveTag) {
        tags[tag] = value;
    }
    return tags;
}

std::string ComponentXmlHandler::GetImageFileVersion(const std::string& name)
{
    const ImageTags tags = ParseImageFileName(name);
    auto found = tags.find(kTagVersion);
    return found != tags.end() ? found->second : std::string();
}

// The 't' tag must be exactly "ctrl", "disk" or "sep" and match the device's class; a missing tag,
// a null device or any other value answers false.
bool ComponentXmlHandler::MatchesKind(const ImageTags& tags, const hal::FlashDeviceBase* device)
{
    auto found = tags.find(kTagKind);
    if (found == tags.end() || device == nullptr) {
        return false;
    }
    if (found->second == kKindCtrl) {
        return dynamic_cast<const hal::FlashDevice::Ctrl*>(device) != nullptr;
    }
    if (found->second == kKindDisk) {
        return dynamic_cast<const hal::FlashDevice::Disk*>(device) != nullptr;
    }
    if (found->second == kKindSep) {
        return dynamic_cast<const hal::FlashDevice::SEP*>(device) != nullptr;
    }
    return false;
}

// Exact, case-sensitive comparison of the 'i' tag with the device's product id.
bool ComponentXmlHandler::MatchesProductId(const ImageTags& tags, const hal::FlashDeviceBase* device)
{
    auto found = tags.find(kTagProductId);
    if (found == tags.end() || device == nullptr) {
        return false;
    }
    return found->second == device->GetProductId();
}

std::string ComponentXmlHandler::FindImageFile(FileManager::Directory& directory, const hal::FlashDeviceBase* device)
{
    // Ordered by path, bytes compared as unsigned values.
    std::map<std::string, ImageTags> images;
    directory.Reset();
    std::string entry;
    while (directory.Next(entry)) {
        if (EndsWith(entry, kImageSuffix, false)) {
            images[FileManager::JoinPathList({directory.GetPath(), entry})] = ParseImageFileName(entry);
        }
    }

    // First choice is an image tagged for both the device's kind and its product id; among
    // several, the lowest path in map order wins.
    for (const auto& image : images) {
        if (MatchesKind(image.second, device) && MatchesProductId(image.second, device)) {
            return image.first;
        }
    }
    // Second choice is an image for the device's kind with no product tag, usable for any product
    // of that kind.
    for (const auto& image : images) {
        if (MatchesKind(image.second, device) && image.second.count(kTagProductId) == 0) {
            return image.first;
        }
    }
    if (images.size() == 1) {
        // A lone image needs no encoded name, but one tagged for another kind
        // of device or another product is never taken.
        const ImageTags& tags = images.begin()->second;
        const bool kindFits = tags.count(kTagKind) == 0 || MatchesKind(tags, device);
        const bool productFits = tags.count(kTagProductId) == 0 || MatchesProductId(tags, device);
        if (kindFits && productFits) {
            return images.begin()->first;
        }
    }
    // Several images with none fitting, or no images at all, give the empty path.
    return std::string();
}

} // namespace VelaComponent
