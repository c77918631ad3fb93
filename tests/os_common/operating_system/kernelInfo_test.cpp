/*
 * Checks KernelInfo, which copies the fields of a UnameRecord filled by a UnameInterface into
 * strings and prints them as five labelled lines. UnameImpl builds the record from the sandbox
 * machine: release is major.minor, version joins the service pack and build, and node is the host
 * name. Fill calls the interface once and copies whatever it wrote, even when it returns false. A
 * null interface raises without touching the earlier values.
 */
#include "os_common/operating_system/kernelInfo.h"

#include "fixtures/scopedSandbox.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using vela_test::MachineWithOs;
using vela_test::ScopedSandbox;

TEST(KernelInfo, FreshObjectPrintsEmptyValues)
{
    KernelInfo info;
    // Before Fill every value is empty, but the labels still print.
    EXPECT_EQ(info.ToString(), "Name:    \nVersion: \nNode:    \nRelease: \nArch:    \n");
}

TEST(KernelInfo, FilledFromTheMachine)
{
    ScopedSandbox sandbox(MachineWithOs({{"majorVersion", 6},
                                         {"minorVersion", 1},
                                         {"buildNumber", 7601},
                                         {"servicePackMajor", 1},
                                         {"hostName", "RACK-7"}}));
    KernelInfo info;
    info.Fill(&UnameImpl::Instance());
    // Release 6.1 comes from the major and minor version, and the version line from service pack 1
    // and build 7601.
    EXPECT_EQ(info.ToString(), "Name:    Windows\nVersion: SP 1 Build 7601\nNode:    RACK-7\nRelease: 6.1\nArch:    9\n");
    EXPECT_EQ(info.GetName(), "Windows");
    EXPECT_EQ(info.GetNode(), "RACK-7");
    EXPECT_EQ(info.GetRelease(), "6.1");
    EXPECT_EQ(info.GetVersion(), "SP 1 Build 7601");
    EXPECT_EQ(info.GetArch(), "9");
}

TEST(KernelInfo, DefaultMachine)
{
    ScopedSandbox sandbox;
    UnameRecord record{};
    EXPECT_TRUE(UnameImpl::Instance().Uname(&record));
    // Values of the sandbox's default machine.
    EXPECT_STREQ(record.release, "10.0");
    EXPECT_STREQ(record.version, "SP 0 Build 17763");
    EXPECT_STREQ(record.nodename, "VELA-SRV01");
    // A null record is refused with false.
    EXPECT_FALSE(UnameImpl::Instance().Uname(nullptr));
}

TEST(KernelInfo, HostLookupFailureLeavesTheNodeEmpty)
{
    ScopedSandbox sandbox(MachineWithOs({{"hostLookup", false}}));
    UnameRecord record{};
    // A failed host lookup makes Uname return false, yet the other fields are still filled and
    // KernelInfo prints them.
    EXPECT_FALSE(UnameImpl::Instance().Uname(&record));
    KernelInfo info;
    info.Fill(&UnameImpl::Instance());
    EXPECT_EQ(info.ToString(), "Name:    Windows\nVersion: SP 0 Build 17763\nNode:    \nRelease: 10.0\nArch:    9\n");
}

TEST(KernelInfo, LongHostNameIsCutTo39Characters)
{
    const std::string name(45, 'H');
    ScopedSandbox sandbox(MachineWithOs({{"hostName", name}}));
    UnameRecord record{};
    EXPECT_FALSE(UnameImpl::Instance().Uname(&record)); // did not fit
    // The record holds the first 39 characters of the name.
    EXPECT_EQ(std::string(record.nodename), name.substr(0, 39));
    KernelInfo info;
    info.Fill(&UnameImpl::Instance());
    EXPECT_EQ(info.GetNode(), name.substr(0, 39));
}

class FakeUname : public UnameInterface {
public:
    bool Uname(UnameRecord* record) override
    {
        ++calls;
        // Fills sysname with no terminator so the test can see that KernelInfo copies no more than
        // the field holds; Fill ignores the false result.
        std::memset(record->sysname, 'x', sizeof(record->sysname)); // not terminated
        std::strcpy(record->nodename, node);
        return false;
    }
    int calls = 0;
    const char* node = "n1";
};

TEST(KernelInfo, FillCopiesWhateverTheInterfaceWrote)
{
    KernelInfo info;
    FakeUname fake;
    info.Fill(&fake);
    EXPECT_EQ(fake.calls, 1);
    EXPECT_EQ(info.GetName(), std::string(40, 'x')); // bounded by the field
    EXPECT_EQ(info.GetNode(), "n1");
    fake.node = "n2";
    info.Fill(&fake);
    // A second Fill replaces the earlier strings.
    EXPECT_EQ(info.GetNode(), "n2");
}

TEST(KernelInfo, NullInterfaceRaisesAndKeepsTheStrings)
{
    KernelInfo info;
    FakeUname fake;
    info.Fill(&fake);
    try {
        info.Fill(nullptr);
        FAIL() << "no exception";
    } catch (const KernelInfo::NullUnameException& error) {
        EXPECT_STREQ(error.what(), "Pointer to uname interface null");
    }
    // The throw comes before any field is cleared.
    EXPECT_EQ(info.GetNode(), "n1");
}

} // namespace
