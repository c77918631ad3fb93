/*
 * Checks the exact text that the command-trace helpers build for BMIC, SCSI, CISS pass-through and
 * CSMI SSP requests and their results. Each test zeroes or fills a request, calls one helper and
 * compares the whole string, so any change in field order, separators, hex width or letter case
 * fails here. Command bytes print as uppercase hex with no separators, and result texts add OK or
 * Failed and, where given, the low-level code.
 */
#include "storage_library/sysmod/commandTrace.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace Core::SysMod;
using Interface::SysMod::Command::BMICRequest;
using Interface::SysMod::Command::EnTransferDirection;
using Interface::SysMod::Command::SCSIRequest;

TEST(CommandTrace, BmicAndScsiTexts)
{
    BMICRequest bmic;
    // Zeroing leaves target and blockCount at 0, so the target prints as 00000000 and DBS shows
    // transferLength.
    std::memset(&bmic, 0, sizeof bmic);
    bmic.opcode = 0x11;
    bmic.direction = EnTransferDirection::In;
    bmic.transferLength = 1024;
    EXPECT_EQ(bmicRequestText(bmic), "BMIC(11,00000000) Dir:In,DBS:1024");
    EXPECT_EQ(bmicResultText(bmic, true), "BMIC(11) Status:OK");
    EXPECT_EQ(bmicResultText(bmic, false), "BMIC(11) Status:Failed");
    // A non-zero blockCount replaces the 1024-byte length in DBS with (Blocks)4, and a direction
    // of 3 prints as empty text.
    bmic.blockCount = 4;
    bmic.target = 0xA5000102;
    bmic.direction = static_cast<EnTransferDirection>(3);
    EXPECT_EQ(bmicRequestText(bmic), "BMIC(11,A5000102) Dir:,DBS:(Blocks)4");

    const unsigned char cdb[6] = {0x12, 0x00, 0x00, 0x00, 0x60, 0x00};
    SCSIRequest scsi;
    std::memset(&scsi, 0, sizeof scsi);
    scsi.cdb = cdb;
    scsi.cdbLength = 6;
    scsi.scsiStatus = 2;
    scsi.lowLevelStatus = 0xAA;
    EXPECT_EQ(scsiRequestText(scsi), "SCSI(120000006000)");
    // A failure adds bStatus in decimal and LLCode as 0x plus eight hex digits, so 0xAA becomes
    // 0x000000AA.
    EXPECT_EQ(scsiResultText(scsi, false), "SCSI(120000006000) Status:Failed,bStatus:2,LLCode:0x000000AA");
}

TEST(CommandTrace, PassThroughTexts)
{
    const unsigned char cdb[6] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(cissPassThroughRequestText(cdb, 6, EnTransferDirection::None, 0, 32),
              "SCSIPT(000000000000) Dir:None,DBS:0,SBS:32");
    EXPECT_EQ(cissPassThroughResultText(cdb, 6, true, 0, 8), "SCSIPT(000000000000) Status:OK,DBS:8");
    EXPECT_EQ(cissPassThroughResultText(cdb, 6, false, 0x1F, 8),
              "SCSIPT(000000000000) Status:Failed,LLCode:0x0000001F,DBS:8");
    const unsigned char sas[8] = {0x59, 0xE7, 0xA1, 0x10, 0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(csmiSspRequestText(cdb, 6, 3, sas, EnTransferDirection::InOut, 512, 32),
              "CSMIPT(000000000000) Address:03,59E7A11012345678,Dir:InOut,DBS:512,SBS:32");
    EXPECT_EQ(csmiSspResultText(cdb, 6, true, 36, 0, 0), "CSMIPT(000000000000),Status:OK,DBS:36,bStatus:0,LLCode:00000000");
    EXPECT_EQ(directionText(EnTransferDirection::Out), "Out");
    EXPECT_EQ(directionText(static_cast<EnTransferDirection>(1)), "");
}

} // namespace
