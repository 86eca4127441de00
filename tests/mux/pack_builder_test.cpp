#include <gtest/gtest.h>

#include <vector>

#include "mux/pack_builder.h"
#include "mux/scan_offsets.h"
#include "tests/mux/mux_test_streams.h"

namespace vantorm {
namespace {

using test::ReadPack;

std::vector<std::uint8_t> Payload(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

ReadPack ReadOne(const PackBuilder& builder) {
    std::vector<std::uint8_t> bytes(builder.Bytes().begin(), builder.Bytes().end());
    std::vector<ReadPack> packs;
    bool end = false;
    EXPECT_TRUE(test::ReadProgramFile(bytes, builder.SectorSize(), builder.Mpeg2(), packs, end));
    EXPECT_EQ(packs.size(), 1u);
    return packs.empty() ? ReadPack{} : packs[0];
}

TEST(PackBuilder, FullPacketsFillTheirSectorExactly) {
    struct Case {
        const char* name;
        std::size_t sector;
        bool mpeg2;
        bool video;
        std::size_t payload, zeroFill, packHeader, packetHeader;
    };
    const std::vector<Case> cases = {
        {"VideoCD video", 2324, false, true, 2294, 0, 12, 18},
        {"VideoCD audio", 2324, false, false, 2279, 20, 12, 13},
        {"MPEG-1 video", 2048, false, true, 2018, 0, 12, 18},
        {"MPEG-2 video", 2048, true, true, 2012, 0, 14, 22},
        {"MPEG-2 audio", 2048, true, false, 2017, 0, 14, 17},
        {"SuperVCD video", 2324, true, true, 2288, 0, 14, 22},
    };
    for (const auto& c : cases) {
        PackBuilder builder(c.sector, c.mpeg2, false);
        builder.SetMuxRate(3528);
        EXPECT_EQ(builder.PackHeaderSize() + builder.PacketHeaderSize(c.video), c.packHeader + c.packetHeader) << c.name;
        builder.BeginPack(27000000.0);
        EXPECT_EQ(builder.Used(), c.packHeader) << c.name;
        const auto payload = Payload(c.payload);
        PacketSpec packet;
        packet.stream = {static_cast<std::uint8_t>(c.video ? 0xE0 : 0xC0), c.video ? std::uint8_t{1} : std::uint8_t{0}, 46};
        packet.video = c.video;
        packet.stamps = StampKind::kPtsDts;
        packet.pts = Timestamp::FromTicks(27000000.0 * 2, c.mpeg2);
        packet.dts = Timestamp::FromTicks(27000000.0, c.mpeg2);
        packet.bufferField = true;
        packet.payload = payload;
        packet.fullPayload = payload.size();
        builder.AppendPacket(packet);
        builder.AppendZeros(c.zeroFill);
        ASSERT_EQ(builder.Used(), c.sector) << c.name;
        const auto pack = ReadOne(builder);
        EXPECT_EQ(pack.scr, 90000u) << c.name;
        EXPECT_EQ(pack.muxRate, 3528u) << c.name;
        ASSERT_EQ(pack.packets.size(), 1u) << c.name;
        EXPECT_EQ(pack.packets[0].payload, payload) << c.name;
        EXPECT_EQ(pack.packets[0].pts, 180000u) << c.name;
        EXPECT_EQ(pack.packets[0].dts, c.video ? std::optional<std::uint64_t>(90000) : std::nullopt) << c.name;
        EXPECT_TRUE(pack.packets[0].bufferField) << c.name;
        EXPECT_EQ(pack.trailingZeros, c.zeroFill) << c.name;
    }
}

TEST(PackBuilder, AbsentFieldsBecomeStuffingAndShortPacketsArePadded) {
    for (const bool mpeg2 : {false, true}) {
        for (const std::size_t shortBy : {0u, 5u, 6u, 7u, 300u}) {
            for (const StampKind stamps : {StampKind::kNone, StampKind::kPts, StampKind::kPtsDts}) {
                for (const bool bufferField : {false, true}) {
                    PackBuilder builder(2048, mpeg2, false);
                    builder.BeginPack(0);
                    const std::size_t full = mpeg2 ? 2012 : 2018;
                    const auto payload = Payload(full - shortBy);
                    PacketSpec packet;
                    packet.stream = {0xE0, 1, 224};
                    packet.video = true;
                    packet.stamps = stamps;
                    packet.bufferField = bufferField;
                    packet.payload = payload;
                    packet.fullPayload = full;
                    builder.AppendPacket(packet);
                    const std::string name = std::string(mpeg2 ? "MPEG-2" : "MPEG-1") + " short " +
                                             std::to_string(shortBy) + " stamps " +
                                             std::to_string(static_cast<int>(stamps)) + " buffer " +
                                             std::to_string(bufferField);
                    ASSERT_EQ(builder.Used(), 2048u) << name;
                    const auto pack = ReadOne(builder);
                    ASSERT_EQ(pack.packets.size(), shortBy > 6 ? 2u : 1u) << name;
                    const auto& read = pack.packets[0];
                    EXPECT_EQ(read.payload, payload) << name;
                    EXPECT_EQ(read.pts.has_value(), stamps != StampKind::kNone) << name;
                    EXPECT_EQ(read.dts.has_value(), stamps == StampKind::kPtsDts) << name;
                    EXPECT_LE(read.stuffing, mpeg2 ? 32u : 16u) << name;
                    // MPEG-1 allows 16 stuffing bytes: the one packet that would need 17 carries its
                    // buffer field instead.
                    const bool forced = !mpeg2 && stamps == StampKind::kNone && shortBy == 6;
                    EXPECT_EQ(read.bufferField, bufferField || forced) << name;
                    if (shortBy > 6) {
                        const auto& padding = pack.packets[1];
                        EXPECT_EQ(padding.streamId, 0xBE) << name;
                        EXPECT_EQ(padding.size, shortBy) << name;
                        EXPECT_EQ(padding.payload.front(), mpeg2 ? 0xFF : 0x0F) << name;
                    }
                }
            }
        }
    }
}

TEST(PackBuilder, SevenBytesShortGivesTheSmallestPaddingPacket) {
    PackBuilder builder(2324, false, false);
    builder.BeginPack(0);
    const auto payload = Payload(2294 - 7);
    PacketSpec packet;
    packet.stream = {0xE0, 1, 46};
    packet.video = true;
    packet.payload = payload;
    packet.fullPayload = 2294;
    builder.AppendPacket(packet);
    const auto bytes = builder.Bytes();
    const std::vector<std::uint8_t> tail(bytes.end() - 7, bytes.end());
    EXPECT_EQ(tail, (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0xBE, 0x00, 0x01, 0x0F}));
}

TEST(PackBuilder, SystemHeaderListsItsStreamsWithTheirBounds) {
    PackBuilder builder(2324, false, false);
    builder.SetMuxRate(3528);
    builder.BeginPack(0);
    const StreamBound streams[] = {{0xE0, 1, 46}, {0xC0, 0, 32}};
    builder.AppendSystemHeader(streams, {true, true, true});
    const auto bytes = builder.Bytes();
    const std::vector<std::uint8_t> header(bytes.begin() + 12, bytes.end());
    EXPECT_EQ(header, (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80, 0x1B, 0x91, 0x05, 0xE1,
                                                 0xFF, 0xE0, 0xE0, 0x2E, 0xC0, 0xC0, 0x20}));
}

TEST(PackBuilder, NavigationPackIsAFixedSystemHeaderAndTwoZeroPackets) {
    PackBuilder builder(2048, true, false);
    builder.SetMuxRate(25200);
    builder.BuildNavigationPack(0);
    ASSERT_EQ(builder.Used(), 2048u);
    const auto pack = ReadOne(builder);
    EXPECT_TRUE(pack.systemHeader);
    EXPECT_EQ(pack.systemHeaderStreams, (std::vector<std::uint8_t>{0xB9, 0xB8, 0xBD, 0xBF}));
    ASSERT_EQ(pack.packets.size(), 2u);
    EXPECT_EQ(pack.packets[0].streamId, 0xBF);
    EXPECT_EQ(pack.packets[0].size, 6u + 980u);
    EXPECT_EQ(pack.packets[1].size, 6u + 1018u);
    for (const auto& packet : pack.packets)
        EXPECT_EQ(packet.payload, std::vector<std::uint8_t>(packet.size - 6, 0));
}

TEST(PackBuilder, EndSectorEndsInTheProgramEndCode) {
    PackBuilder builder(2324, false, false);
    builder.BuildEndSector(0);
    const auto bytes = builder.Bytes();
    ASSERT_EQ(bytes.size(), 2324u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 4, bytes.end()), (std::vector<std::uint8_t>{0, 0, 1, 0xB9}));
    EXPECT_EQ(bytes[12 + 6], 0x0F);
}

TEST(ScanOffsets, SectorAddressesAreMinutesSecondsAndSectorsInBcd) {
    struct Case {
        std::uint32_t pack;
        std::array<std::uint8_t, 3> address;
    };
    for (const auto& c : {Case{0, {0x00, 0x80, 0x80}}, Case{4574, {0x01, 0x80, 0xF4}}, Case{150, {0x00, 0x82, 0x80}},
                          Case{4499, {0x00, 0xD9, 0xF4}}, Case{45000 + 76, {0x10, 0x81, 0x81}}})
        EXPECT_EQ(SectorAddress(c.pack), c.address) << c.pack;
}

TEST(ScanOffsets, JumpCoversAboutSevenSeconds) {
    VideoStreamInfo info;
    info.frameRateCode = 3;
    info.pictures = 150;
    info.groups = 10;
    EXPECT_EQ(ScanJump(info), 12u);  // ceil(175 / 15)
    info.pulldown = 1;
    EXPECT_EQ(ScanJump(info), 12u);  // ceil(168 / 15)
    info.pulldown = 0;
    info.frameRateCode = 4;
    info.pictures = 180;
    info.groups = 10;
    EXPECT_EQ(ScanJump(info), 12u);  // ceil(209.79 / 18)
}

}  // namespace
}  // namespace vantorm
