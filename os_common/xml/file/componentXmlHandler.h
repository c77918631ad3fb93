// The component XML (qk*.xml): package file name, software keys, translated
// names, version and category; and the choice of firmware image files by the
// tagged fields encoded in their names.
#pragma once

#include "os_common/xml/xmlHandlerBase.h"

#include <map>
#include <string>
#include <vector>

namespace FileManager {
class Directory;
}

namespace hal {
class FlashDeviceBase;
}

namespace VelaComponent {

class ComponentXmlHandler : public Xml::XmlHandlerBase {
public:
    // Tag byte to value, as decoded from an image file name.
    typedef std::map<char, std::string> ImageTags;

    static constexpr char kTagKind = 't';
    static constexpr char kTagProductId = 'i';
    static constexpr char kTagVersion = 'v';

    ComponentXmlHandler();
    ~ComponentXmlHandler() override;

    void Read(FileManager::FileInterface* file) override;
    void Parse(const char* text) override;

    // The version of the device's image file in the first folder that
    // names one; the component version when none does.
    virtual std::string FindImageVersion(const hal::FlashDeviceBase* device,
                                         const std::vector<std::string>& folders) const;
    // The version of the device's image file in the folder, else GetVersion.
    virtual std::string GetImageVersion(const hal::FlashDeviceBase* device, const std::string& folder) const;
    // First word of the "value" attribute of "version".
    virtual std::string GetVersion() const;
    // True for the category key "2900214" (controller and SEP firmware).
    virtual bool IsHostComponent() const;

    // Raises InvalidOrMissingTagException for the first missing required item.
    void Validate() const;
    std::string GetFilename() const;
    std::string GetComponentType() const;
    std::string GetName(std::string language) const;
    std::string GetAltName(std::string language) const;

    static ImageTags ParseImageFileName(const std::string& name);
    static std::string GetImageFileVersion(const std::string& name);
    // The path of the image file in the directory chosen for the device, or
    // the empty text. Rewinds and lists the directory.
    static std::string FindImageFile(FileManager::Directory& directory, const hal::FlashDeviceBase* device);
    static unsigned char DecodeHexByte(const std::string& pair);
    static bool MatchesKind(const ImageTags& tags, const hal::FlashDeviceBase* device);
    static bool MatchesProductId(const ImageTags& tags, const hal::FlashDeviceBase* device);

private:
    std::string GetTranslation(const std::string& path, const std::string& language) const;
    bool HasTranslation(const std::string& path, const std::string& language) const;
};

} // namespace VelaComponent
