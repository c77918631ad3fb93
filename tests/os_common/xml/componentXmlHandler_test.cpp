/*
 * Tests ComponentXmlHandler in two areas: reading component XML fixtures, and choosing firmware
 * image files for a flash device. The XML tests cover the validation error raised for each
 * incomplete fixture and the host-component check on the category key. Fixtures are copied into a
 * per-test ScopedSandbox by xml_test::Install before ReadFile sees them. The image tests build
 * hex-encoded file names and check how ParseImageFileName splits them into tags and how
 * FindImageFile picks one image from a folder. The device side comes from ScriptedStorageApi.
 * GetImageVersion and FindImageVersion join both halves, falling back to the XML version when no
 * chosen image carries one.
 */
#include "os_common/xml/file/componentXmlHandler.h"

#include "fixtures/scriptedStorageApi.h"
#include "os_common/file/fileHandler.h"
#include "os_common/hal/flashDevice.h"
#include "os_common/xml/xmlHandlerParser.h"

#include "xmlTestData.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using hal::StorageApiInterface;
using VelaComponent::ComponentXmlHandler;
using VelaTest::ScriptedStorageApi;

namespace {

class ComponentXmlHandlerTest : public ::testing::Test {
protected:
    // Installs the named file from the "component" fixtures into this test's sandbox and returns
    // the path to hand to ReadFile; gtest builds a fresh fixture object per test, so installed
    // files never carry over between tests.
    std::string Fixture(const std::string& name) { return xml_test::Install(sandbox, "component/" + name); }
    vela_test::ScopedSandbox sandbox;
};

TEST_F(ComponentXmlHandlerTest, ReadsAValidFile)
{
    ComponentXmlHandler component;
    component.ReadFile(Fixture("drive.xml").c_str());
    EXPECT_EQ(component.GetFilename(), "qk123456.zip");
    EXPECT_EQ(component.GetComponentType(), "firmware:sd:SATA");
    // The first "en" entry answers, even with an empty text.
    EXPECT_EQ(component.GetName("en"), "");
    EXPECT_EQ(component.GetName("de"), "Laufwerk-Firmware");
    EXPECT_EQ(component.GetAltName("en"), "Drive & enclosure firmware");
    // A language with no alt name entry reads as an empty string rather than throwing.
    EXPECT_EQ(component.GetAltName("fr"), "");
    EXPECT_EQ(component.GetVersion(), "1.2.0");
    // The host flag comes only from the category key; CategoryTable below shows which keys count.
    EXPECT_FALSE(component.IsHostComponent());

    ComponentXmlHandler host;
    host.ReadFile(Fixture("host.xml").c_str());
    EXPECT_TRUE(host.IsHostComponent());
    EXPECT_EQ(host.GetVersion(), "1.9");
}

TEST_F(ComponentXmlHandlerTest, ValidationFailuresTable)
{
    struct Case {
        const char* file;
        const char* detail;
    };
    // Each detail is the path of the first element or attribute that failed. The last case has
    // both faults yet reports only /filename, so checking stops at the first failure and the
    // filename check runs before the version check.
    const Case cases[] = {
        {"missing_filename.xml", "Element Value At: /filename"},
        {"blank_expectedpath.xml", "Element Value At: /sw_keys/sw_keys_and/sw_key/sw_key_expectedpath"},
        {"group_without_name.xml", "Attribute 'name' at: sw_keys/sw_keys_and/sw_key"},
        {"group_without_expectedpath.xml", "Element Value At: /sw_keys/sw_keys_and/sw_key/sw_key_expectedpath"},
        {"name_upper_en.xml", "Element Value At: /name/name_xlate"},
        {"missing_alt_name.xml", "Element Value At: /alt_name/alt_name_xlate"},
        {"missing_version.xml", "Attribute Value At: /version/value"},
        {"empty_category.xml", "Attribute Value At: /category/key"},
        {"missing_filename_and_version.xml", "Element Value At: /filename"},
    };
    for (const Case& c : cases) {
        ComponentXmlHandler component;
        try {
            component.ReadFile(Fixture(c.file).c_str());
            // Reached only when ReadFile returned normally, which makes the case fail with the
            // fixture's name.
            ADD_FAILURE() << c.file << " was accepted";
        } catch (const Xml::XmlHandlerBase::InvalidOrMissingTagException& failure) {
            EXPECT_EQ(failure.GetDetail(), c.detail) << c.file;
            // what() is the fixed message, then a newline and a tab, then the detail, so any
            // change to either part breaks every case.
            EXPECT_EQ(std::string(failure.what()),
                      std::string("A required tag in the XML data is missing\n\t") + c.detail);
            // GetFile names the source that raised the exception, so the throw must come from the
            // component handler and not from a shared base.
            EXPECT_NE(failure.GetFile().find("componentXmlHandler"), std::string::npos);
        }
        // The tree stays loaded.
        EXPECT_EQ(component.GetElement("sw_keys")->GetName(), "sw_keys") << c.file;
    }
}

TEST_F(ComponentXmlHandlerTest, BlankVersionPassesButReadsEmpty)
{
    ComponentXmlHandler component;
    // A present but blank version value passes validation, unlike missing_version.xml, and
    // GetVersion then returns an empty string.
    component.ReadFile(Fixture("blank_version.xml").c_str());
    EXPECT_EQ(component.GetVersion(), "");
}

TEST_F(ComponentXmlHandlerTest, MalformedAndMissingFiles)
{
    ComponentXmlHandler component;
    // After a failed parse the handler answers as if nothing was loaded: no version and not a host
    // component.
    EXPECT_THROW(component.ReadFile(Fixture("malformed.xml").c_str()), Xml::XmlHandlerParser::FailedParseException);
    EXPECT_EQ(component.GetVersion(), "");
    EXPECT_FALSE(component.IsHostComponent());
    // A path that does not exist raises InvalidXmlFileException, a different type from the parse
    // failure above, so callers can tell the two apart.
    EXPECT_THROW(component.ReadFile("C:\\data\\absent.xml"), Xml::XmlHandlerBase::InvalidXmlFileException);
}

TEST_F(ComponentXmlHandlerTest, CategoryTable)
{
    struct Case {
        const char* key;
        bool host;
    };
    // Only the exact key marks a host, with surrounding spaces trimmed; an extra letter, a leading
    // zero or an extra digit does not. Each minimal document throws because other required tags
    // are absent, yet IsHostComponent is read afterwards, so the category is taken before
    // validation fails.
    const Case cases[] = {{"2900214", true}, {" 2900214 ", true}, {"2900214a", false}, {"02900214", false},
                          {"29002140", false}};
    for (const Case& c : cases) {
        ComponentXmlHandler component;
        const std::string text = std::string("<p><category key='") + c.key + "'/></p>";
        EXPECT_THROW(component.Parse(text.c_str()), Xml::XmlHandlerBase::InvalidOrMissingTagException);
        EXPECT_EQ(component.IsHostComponent(), c.host) << c.key;
    }
}

// ---------------------------------------------------------------------------
// Image file names

std::string Hex(const std::string& bytes)
{
    // Lower-case digits, so Hex output matches the lower-case names in ParseTable.
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : bytes) {
        // High nibble first, then low: byte 0x74 becomes "74".
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// Encoded name of an image: "t" kind, "i" product, "v" version (empty: left out).
std::string ImageName(const std::string& kind, const std::string& product, const std::string& version)
{
    // Each tag is a letter followed by its value. Kind and product end in a NUL byte and version
    // is last and unterminated. For example, ImageName("ctrl", "", "2.10") encodes "t", "ctrl",
    // NUL, "v", "2.10" and gives "746374726c0076322e3130.fw", the same bytes the ParseTable case
    // expects.
    std::string bytes;
    if (!kind.empty()) {
        bytes += std::string("t") + kind + std::string(1, '\0');
    }
    if (!product.empty()) {
        bytes += std::string("i") + product + std::string(1, '\0');
    }
    if (!version.empty()) {
        bytes += std::string("v") + version;
    }
    return Hex(bytes) + ".fw";
}

TEST(ComponentXmlHandlerImageNames, ParseTable)
{
    typedef ComponentXmlHandler::ImageTags Tags;
    struct Case {
        std::string name;
        Tags tags;
    };
    // Hex digits may be either case, and a ".fw" suffix in either case is ignored. Everything from
    // the first dot is ignored too, as are leading directories with either separator. A leading
    // NUL is skipped and a trailing odd digit is dropped ("746374726c0" still yields "ctrl"). A
    // repeated tag keeps the later value, and an empty name yields no tags.
    const Case cases[] = {
        {"746469736b00694142433132330076312e322e33", {{'t', "disk"}, {'i', "ABC123"}, {'v', "1.2.3"}}},
        {"746469736B00694142433132330076312E322E33.FW", {{'t', "disk"}, {'i', "ABC123"}, {'v', "1.2.3"}}},
        {"746374726c", {{'t', "ctrl"}}},
        {"74", {{'t', ""}}},
        {"00746374726c", {{'t', "ctrl"}}},
        {"746374726c0", {{'t', "ctrl"}}},
        {"7463747", {{'t', "ct"}}},
        {"746469736b00.beta.fw", {{'t', "disk"}}},
        {"C:\\images\\746469736b00.fw", {{'t', "disk"}}},
        {"/images/sub/746469736b00.fw", {{'t', "disk"}}},
        {"746469736b0074736570", {{'t', "sep"}}},
        {"746374726c0076322e3130", {{'t', "ctrl"}, {'v', "2.10"}}},
        {"readme.fw", {{static_cast<char>(0xAD), ""}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComponentXmlHandler::ParseImageFileName(c.name), c.tags) << c.name;
    }
    // GetImageFileVersion returns only the 'v' tag, and an empty string when that tag is absent or
    // the name does not decode.
    EXPECT_EQ(ComponentXmlHandler::GetImageFileVersion(ImageName("disk", "ABC123", "1.2.3")), "1.2.3");
    EXPECT_EQ(ComponentXmlHandler::GetImageFileVersion(ImageName("disk", "ABC123", "")), "");
    EXPECT_EQ(ComponentXmlHandler::GetImageFileVersion("readme.fw"), "");
    EXPECT_EQ(ComponentXmlHandler::GetImageFileVersion(""), "");
}

TEST(ComponentXmlHandlerImageNames, DecodeHexByteTable)
{
    struct Case {
        const char* pair;
        unsigned value;
    };
    // Acts as a base-16 parse of the two characters that skips a leading blank and stops at the
    // first non-hex digit: "7z" gives 7, and "zz", "g1" and "" give 0.
    const Case cases[] = {{"74", 0x74}, {"6B", 0x6b}, {"6b", 0x6b}, {"00", 0}, {"ff", 0xff},
                          {"7z", 7},    {"zz", 0},    {"g1", 0},    {"", 0},   {" 7", 7}};
    for (const Case& c : cases) {
        EXPECT_EQ(ComponentXmlHandler::DecodeHexByte(c.pair), c.value) << c.pair;
    }
}

// Provides a controller with two disks and an SEP, plus an image folder whose contents each case
// replaces.
class ImageChoiceTest : public ::testing::Test {
protected:
    std::string Fixture(const std::string& name) { return xml_test::Install(sandbox, "component/" + name); }
    vela_test::ScopedSandbox sandbox;
    void SetUp() override
    {
        // The devices are registered before any FlashDevice object is built from them; ChoiceTable
        // asserts the product ids they then report ("ABC123" for D1, "33441122" for C).
        hw.AddDevice("C", "", &StorageApiInterface::CtrlAttrNameType);
        hw.SetAttribute("C", &StorageApiInterface::CtrlAttrSubSystemIdHex, "11223344");
        hw.AddDevice("D1", "C", &StorageApiInterface::PhysicalDriveAttrNameType);
        hw.SetAttribute("D1", &StorageApiInterface::PhysicalDriveAttrModel, "ZV ABC123");
        hw.AddDevice("D2", "C", &StorageApiInterface::PhysicalDriveAttrNameType);
        hw.SetAttribute("D2", &StorageApiInterface::PhysicalDriveAttrModel, "ZV OTHER9");
        hw.AddDevice("S", "C", &StorageApiInterface::SEPAttrNameType);
        hw.SetAttribute("S", &StorageApiInterface::SEPAttrProduct, "SEPX");
        // folder is the Windows-style path the handler sees; host is the sandbox directory backing
        // it, which Populate writes into.
        folder = "C:\\images";
        host = sandbox.Host("images").string();
        std::filesystem::create_directories(host);
    }

    void Populate(const std::vector<std::string>& names)
    {
        // Emptying and recreating the directory ensures each case sees only its own files.
        std::filesystem::remove_all(host);
        std::filesystem::create_directories(host);
        for (const std::string& name : names) {
            // The file contents are irrelevant; only the names take part in the choice.
            std::ofstream(host + "/" + name) << "image";
        }
    }

    // Returns the chosen file's base name, or an empty string when FindImageFile chose nothing.
    std::string Choose(const hal::FlashDeviceBase& device)
    {
        FileManager::Directory directory(folder);
        const std::string path = ComponentXmlHandler::FindImageFile(directory, &device);
        // The directory is closed before Populate deletes the folder for the next case.
        directory.Close();
        if (path.empty()) {
            return path;
        }
        // Joining folder with an empty part yields folder plus separator, so this checks the
        // result sits directly inside folder.
        EXPECT_EQ(path.rfind(FileManager::JoinPathList({folder, ""}), 0), 0u) << path;
        return FileManager::GetBaseName(path, "");
    }

    ScriptedStorageApi hw;
    std::string folder; // Windows path of the image folder
    std::string host;   // its host path
};

TEST_F(ImageChoiceTest, ChoiceTable)
{
    hal::FlashDevice::Ctrl ctrl("C", &hw);
    hal::FlashDevice::Disk abc("D1", &hw);
    hal::FlashDevice::Disk other("D2", &hw);
    hal::FlashDevice::SEP sep("S", &hw);
    ASSERT_EQ(abc.GetProductId(), "ABC123");
    ASSERT_EQ(ctrl.GetProductId(), "33441122");

    const std::string diskAbc = ImageName("disk", "ABC123", "1.0");
    const std::string diskAny = ImageName("disk", "", "2.0");
    const std::string diskXyz = ImageName("disk", "XYZ", "3.0");
    const std::string diskAbcUpper = [&] {
        std::string name = diskAbc;
        for (char& c : name) {
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        }
        // Upper-casing also turns ".fw" into ".FW", so the last three characters are replaced to
        // restore ".fw".
        return name.substr(0, name.size() - 3) + ".fw";
    }();
    const std::string ctrlAny = ImageName("ctrl", "", "4.0");
    const std::string ctrlOwn = ImageName("ctrl", "33441122", "5.0");
    const std::string sepOwn = ImageName("sep", "SEPX", "6.0");
    const std::string diskCapital = ImageName("Disk", "", "7.0");
    const std::string untagged = "firmware.fw";
    const std::string versionOnly = ImageName("", "", "8.0");

    struct Case {
        const char* what;
        std::vector<std::string> files;
        const hal::FlashDeviceBase* device;
        std::string chosen;
    };
    // An image for the device's own product beats a generic one of the same kind, and the kind
    // must always match. A lone image is taken when it is untagged, version-only or matching, and
    // refused when its kind or product differs. Two untagged images are ambiguous. Kind comparison
    // is case-sensitive, and of equal candidates the smaller path wins, so the upper-case hex name
    // sorts first.
    const Case cases[] = {
        {"own product first", {diskAbc, diskAny}, &abc, diskAbc},
        {"generic for other products", {diskAbc, diskAny}, &other, diskAny},
        {"no kind match", {diskAbc, diskAny}, &ctrl, ""},
        {"product only within the kind", {ctrlOwn, diskAny}, &ctrl, ctrlOwn},
        {"generic controller image", {ctrlAny, diskAbc}, &ctrl, ctrlAny},
        {"sep by product", {sepOwn, ctrlAny}, &sep, sepOwn},
        {"lone image of another product is refused", {diskXyz}, &abc, ""},
        {"lone image of another kind is refused", {ctrlAny}, &abc, ""},
        {"lone image of unknown kind is refused", {diskCapital}, &abc, ""},
        {"lone untagged image is taken", {untagged}, &abc, untagged},
        {"lone version-only image is taken", {versionOnly}, &sep, versionOnly},
        {"lone matching image is taken", {diskAny}, &abc, diskAny},
        {"two foreign products, no generic", {diskXyz, ImageName("disk", "QQQ", "1")}, &abc, ""},
        {"two untagged images", {untagged, versionOnly}, &abc, ""},
        {"smaller path wins a tie", {diskAbc, diskAbcUpper}, &abc, diskAbcUpper},
        {"upper-case suffix counts", {"746469736b00.FW"}, &other, "746469736b00.FW"},
        {"other suffixes do not", {diskAny + ".bak", "readme.txt"}, &abc, ""},
        {"empty folder", {}, &abc, ""},
    };
    for (const Case& c : cases) {
        Populate(c.files);
        EXPECT_EQ(Choose(*c.device), c.chosen) << c.what;
    }
}

TEST_F(ImageChoiceTest, ImageVersionsComeFromTheFirstFolder)
{
    ComponentXmlHandler component;
    component.ReadFile(Fixture("drive.xml").c_str());
    hal::FlashDevice::Disk abc("D1", &hw);

    const std::string second = "C:\\second";
    // Only the second folder holds an image, and it carries version 2.0; the first folder is
    // empty.
    sandbox.WriteFile("second/" + ImageName("disk", "ABC123", "2.0"), "image");

    EXPECT_EQ(component.GetImageVersion(&abc, second), "2.0");
    EXPECT_EQ(component.GetImageVersion(&abc, folder), "1.2.0");
    // FindImageVersion answers from the first listed folder even when that answer is only the XML
    // fallback 1.2.0; an empty list also gives the XML version.
    EXPECT_EQ(component.FindImageVersion(&abc, {folder, second}), "1.2.0");
    EXPECT_EQ(component.FindImageVersion(&abc, {second, folder}), "2.0");
    EXPECT_EQ(component.FindImageVersion(&abc, {}), "1.2.0");

    // An image with no version tag, or a folder that does not exist, falls back to the XML version
    // as well.
    Populate({ImageName("disk", "ABC123", "")});
    EXPECT_EQ(component.GetImageVersion(&abc, folder), "1.2.0");
    EXPECT_EQ(component.GetImageVersion(&abc, folder + "_missing"), "1.2.0");
}

} // namespace
