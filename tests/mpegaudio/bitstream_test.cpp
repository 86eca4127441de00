#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "mpegaudio/bitstream_reader.h"
#include "mpegaudio/bitstream_writer.h"
#include "tests/support/test_support.h"

namespace vantorm {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;
constexpr int kBlock = BitstreamWriter::kBufferSize;

TEST(BitstreamWriter, PutBitsOfZeroLengthChangesNothing) {
    TempDir dir;
    RecordingReporter reporter;
    BitstreamWriter writer(reporter);
    ASSERT_TRUE(writer.OpenForWriting(dir / "a.bin"));
    writer.PutBits(5, 3);
    const auto before = writer.CurrentState();
    writer.PutBits(0xFFFF, 0);
    writer.PutBits(0xFFFF, -4);
    EXPECT_EQ(writer.TotalBits(), before.totalBits);
    EXPECT_EQ(writer.BitsLeft(), before.bitsLeft);
    EXPECT_EQ(writer.ByteIndex(), before.byteIndex);
}

TEST(BitstreamWriter, WritesMostSignificantBitFirstAndDropsAPartialLastByte) {
    TempDir dir;
    RecordingReporter reporter;
    BitstreamWriter writer(reporter);
    ASSERT_TRUE(writer.OpenForWriting(dir / "a.bin"));
    writer.PutBits(0x1B3, 12);   // 0001 1011 0011
    writer.Put1Bit(1);
    writer.Put1Bit(0);
    writer.PutBits(0x3, 2);      // completes 0011 1011 -> 0x3B
    writer.PutBits(0xDEADBEEF, 32);
    writer.PutBits(0x5, 3);      // partial byte, dropped at close
    EXPECT_EQ(writer.TotalBits(), 51);
    writer.CloseWriter();
    EXPECT_EQ(ReadFileBytes(dir / "a.bin"), (std::vector<std::uint8_t>{0x1B, 0x3B, 0xDE, 0xAD, 0xBE, 0xEF}));
}

// An existing file is written over: once closed it holds the new stream and nothing of the old
// one, whether the old one was longer or shorter.
TEST(BitstreamWriter, AnExistingFileEndsAsTheNewStreamAlone) {
    for (const std::size_t oldBytes : {std::size_t{3}, std::size_t{1000}, std::size_t{3 * 262144 + 5}}) {
        SCOPED_TRACE(oldBytes);
        TempDir dir;
        WriteFileBytes(dir / "a.bin", std::vector<std::uint8_t>(oldBytes, 0xAA));
        RecordingReporter reporter;
        BitstreamWriter writer(reporter);
        ASSERT_TRUE(writer.OpenForWriting(dir / "a.bin"));
        writer.PutBits(0x1B3, 12);
        writer.PutBits(0xB, 4);
        writer.PutBits(0xDEADBEEF, 32);
        writer.CloseWriter();
        EXPECT_EQ(ReadFileBytes(dir / "a.bin"), (std::vector<std::uint8_t>{0x1B, 0x3B, 0xDE, 0xAD, 0xBE, 0xEF}));
    }
}

TEST(BitstreamWriter, FlushesExactlyOneWholeBlockAtTheBufferBoundary) {
    TempDir dir;
    RecordingReporter reporter;
    BitstreamWriter writer(reporter);
    ASSERT_TRUE(writer.OpenForWriting(dir / "a.bin"));
    for (int i = 0; i < kBlock - 1; ++i) writer.PutBits(static_cast<std::uint32_t>(i), 8);
    writer.PutBits(0xF, 4);
    EXPECT_EQ(std::filesystem::file_size(dir / "a.bin"), 0u);
    writer.PutBits(0xA, 4);  // the last bit of byte 262,144
    EXPECT_EQ(writer.ByteIndex(), 0);
    EXPECT_EQ(std::filesystem::file_size(dir / "a.bin"), static_cast<std::uintmax_t>(kBlock));
    writer.CloseWriter();
    const auto bytes = ReadFileBytes(dir / "a.bin");
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kBlock));
    EXPECT_EQ(bytes[1000], 1000 & 0xFF);
    EXPECT_EQ(bytes.back(), 0xFA);
}

TEST(BitstreamWriter, OpenFailuresAreReportedWithThePath) {
    TempDir dir;
    RecordingReporter reporter;
    BitstreamWriter writer(reporter);
    const auto path = dir / "missing" / "a.bin";
    EXPECT_FALSE(writer.OpenForWriting(path));
    EXPECT_FALSE(writer.IsOpen());
    ASSERT_EQ(reporter.errors.size(), 1u);
    EXPECT_EQ(reporter.errors[0], "Unable to open file " + path.string() + " for writing.");
    writer.CloseWriter();  // closing what is closed is safe

    reporter.SetErrorDisplay(false);
    EXPECT_FALSE(writer.OpenForWriting(path));
    EXPECT_EQ(reporter.errors.size(), 1u) << "no message while the error display is off";
}

TEST(BitstreamWriter, AFailedBlockWriteSetsTheErrorFlagAndDropsLaterOutput) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    RecordingReporter reporter;
    BitstreamWriter writer(reporter);
    ASSERT_TRUE(writer.OpenForWriting("/dev/full"));
    for (int i = 0; i < kBlock; ++i) writer.PutBits(0x55, 8);
    EXPECT_TRUE(writer.WriteError());
    writer.PutBits(0x55, 8);
    EXPECT_EQ(writer.ByteIndex(), 0) << "bytes after the failure are discarded";
    EXPECT_EQ(writer.BitsLeft(), 8);
    writer.CloseWriter();
    EXPECT_TRUE(reporter.errors.empty());
}

// Writes `count` bytes of a pattern that depends on `seed`.
void WritePattern(BitstreamWriter& writer, int count, int seed) {
    for (int i = 0; i < count; ++i) writer.PutBits(static_cast<std::uint32_t>((i * 7 + seed) & 0xFF), 8);
}

std::vector<std::uint8_t> Pattern(int count, int seed) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>((i * 7 + seed) & 0xFF));
    return bytes;
}

TEST(BitstreamWriter, RestoreRewindsPastAFlushedBlockAndOutputContinuesFromTheSave) {
    TempDir dir;
    RecordingReporter reporter;
    BitstreamWriter writer(reporter);
    std::vector<std::uint8_t> undo(kBlock);
    ASSERT_TRUE(writer.OpenForWriting(dir / "a.bin"));
    WritePattern(writer, 1000, 1);
    writer.PutBits(0x5, 3);
    BitstreamWriter::State snapshot;
    writer.SavePosition(snapshot, undo);
    const double bitsAtSave = writer.TotalBits();

    WritePattern(writer, kBlock + 5000, 2);  // crosses a block write
    writer.RestorePosition(snapshot, undo);
    EXPECT_EQ(writer.TotalBits(), bitsAtSave);
    EXPECT_EQ(writer.ByteIndex(), 1000);
    EXPECT_EQ(writer.BitsLeft(), 5);

    writer.PutBits(0x1F, 5);
    WritePattern(writer, 2000, 3);
    writer.CloseWriter();

    auto expected = Pattern(1000, 1);
    expected.push_back(0xBF);  // 101 then 11111
    const auto tail = Pattern(2000, 3);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(ReadFileBytes(dir / "a.bin"), expected)
        << "a stream that ends shorter than before the rewind keeps no stale bytes";
}

TEST(BitstreamWriter, RestoreAfterASaveBeyondTheFirstBlockLandsAtTheSavedOffset) {
    TempDir dir;
    RecordingReporter reporter;
    BitstreamWriter writer(reporter);
    std::vector<std::uint8_t> undo(kBlock);
    ASSERT_TRUE(writer.OpenForWriting(dir / "a.bin"));
    WritePattern(writer, kBlock + 10, 4);
    BitstreamWriter::State snapshot;
    writer.SavePosition(snapshot, undo);
    EXPECT_EQ(snapshot.savedPosition, kBlock);
    WritePattern(writer, 3 * kBlock, 5);
    writer.RestorePosition(snapshot, undo);
    WritePattern(writer, kBlock, 6);
    writer.CloseWriter();

    auto expected = Pattern(kBlock + 10, 4);
    const auto tail = Pattern(kBlock, 6);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(ReadFileBytes(dir / "a.bin"), expected);
}

// The writer's rule applied bit by bit: completed bytes, the byte being assembled, bits left and
// the bit count after every call. The writer appends whole runs of bits at once and must end in
// exactly this state.
struct BitByBitWriter {
    std::vector<std::uint8_t> bytes;
    std::uint8_t currentByte = 0;
    int bitsLeft = 8;
    double totalBits = 0;
    void Put(std::uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            totalBits += 1;
            currentByte = static_cast<std::uint8_t>((currentByte << 1) | ((value >> i) & 1));
            if (--bitsLeft == 0) {
                bytes.push_back(currentByte);
                bitsLeft = 8;
            }
        }
    }
};

void ExpectSameState(const BitstreamWriter& writer, const BitByBitWriter& model, std::size_t call) {
    ASSERT_EQ(writer.ByteIndex(), static_cast<int>(model.bytes.size() % kBlock)) << "call " << call;
    ASSERT_EQ(writer.BitsLeft(), model.bitsLeft) << "call " << call;
    ASSERT_EQ(writer.CurrentState().currentByte, model.currentByte) << "call " << call;
    ASSERT_EQ(writer.TotalBits(), model.totalBits) << "call " << call;
}

// Every length 0..32 (and a negative one) at every bit position, with bits above the length set
// that must be ignored, across three buffer ends.
TEST(BitstreamWriter, RunsOfEveryLengthEqualBitByBitWriting) {
    TempDir dir;
    RecordingReporter reporter;
    BitstreamWriter writer(reporter);
    ASSERT_TRUE(writer.OpenForWriting(dir / "a.bin"));
    BitByBitWriter model;
    std::mt19937 random(31);
    for (std::size_t call = 0; model.bytes.size() < 3u * kBlock + 77; ++call) {
        const int n = call % 7 == 6 ? static_cast<int>(random() % 34) - 1 : static_cast<int>(call % 33);
        const std::uint32_t value = call % 5 == 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(random());
        writer.PutBits(value, n);
        model.Put(value, n);
        ExpectSameState(writer, model, call);
        if (call % 11 == 0) {
            writer.Put1Bit(value >> 7);
            model.Put(value >> 7, 1);
            ExpectSameState(writer, model, call);
        }
    }
    writer.CloseWriter();
    EXPECT_EQ(ReadFileBytes(dir / "a.bin"), model.bytes);
}

// Saves close to and away from a buffer end, output across it, a rewind, and output again: the
// file holds what bit-by-bit writing without the rewound part gives.
TEST(BitstreamWriter, RewindsNearTheBufferEndContinueAsBitByBitWriting) {
    for (int saveAt : {1000, kBlock - 9, kBlock - 8, kBlock - 5, kBlock - 1, kBlock + 3}) {
        TempDir dir;
        RecordingReporter reporter;
        BitstreamWriter writer(reporter);
        std::vector<std::uint8_t> undo(kBlock);
        ASSERT_TRUE(writer.OpenForWriting(dir / "a.bin"));
        BitByBitWriter model;
        std::mt19937 random(static_cast<unsigned>(saveAt));
        const auto writeRandomFields = [&](std::size_t untilBytes) {
            while (model.bytes.size() < untilBytes) {
                const int n = 1 + static_cast<int>(random() % 32);
                const std::uint32_t value = static_cast<std::uint32_t>(random());
                writer.PutBits(value, n);
                model.Put(value, n);
            }
        };
        writeRandomFields(static_cast<std::size_t>(saveAt));
        BitstreamWriter::State snapshot;
        writer.SavePosition(snapshot, undo);
        const BitByBitWriter atSave = model;
        writeRandomFields(static_cast<std::size_t>(saveAt) + kBlock + 40);
        writer.RestorePosition(snapshot, undo);
        model = atSave;
        ExpectSameState(writer, model, 0);
        writeRandomFields(static_cast<std::size_t>(saveAt) + 100);
        ExpectSameState(writer, model, 1);
        writer.CloseWriter();
        EXPECT_EQ(ReadFileBytes(dir / "a.bin"), model.bytes) << "save at byte " << saveAt;
    }
}

// After a failed block write, runs of any length still move the bit position as before, but no
// byte is stored any more.
TEST(BitstreamWriter, AfterAFailedWriteRunsOfBitsStoreNothing) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    RecordingReporter reporter;
    BitstreamWriter writer(reporter);
    ASSERT_TRUE(writer.OpenForWriting("/dev/full"));
    BitByBitWriter model;
    std::mt19937 random(32);
    while (!writer.WriteError()) {
        const int n = 1 + static_cast<int>(random() % 32);
        writer.PutBits(0xA5A5A5A5u, n);
        model.Put(0xA5A5A5A5u, n);
    }
    ASSERT_EQ(model.bytes.size(), static_cast<std::size_t>(kBlock)) << "the failure shows at the first block";
    for (int n = 1; n <= 32; ++n) {
        writer.PutBits(0x12345678u, n);
        model.Put(0x12345678u, n);
        ASSERT_EQ(writer.ByteIndex(), 0) << n;
        ASSERT_EQ(writer.BitsLeft(), model.bitsLeft) << n;
        ASSERT_EQ(writer.TotalBits(), model.totalBits) << n;
    }
    writer.CloseWriter();
}

TEST(BitstreamReader, ReadsWhatTheWriterWroteInAnyFieldWidths) {
    TempDir dir;
    RecordingReporter reporter;
    std::mt19937 random(7);
    std::vector<std::pair<std::uint32_t, int>> fields;
    BitstreamWriter writer(reporter);
    ASSERT_TRUE(writer.OpenForWriting(dir / "a.bin"));
    double bits = 0;
    while (bits < 8.0 * (kBlock + 3000)) {  // crosses a refill
        const int n = 1 + static_cast<int>(random() % 32);
        const std::uint32_t v = static_cast<std::uint32_t>(random()) & (n == 32 ? 0xFFFFFFFFu : (1u << n) - 1);
        fields.emplace_back(v, n);
        writer.PutBits(v, n);
        bits += n;
    }
    writer.PutBits(0, 8 - static_cast<int>(static_cast<long long>(bits) % 8));
    writer.CloseWriter();

    BitstreamReader reader(reporter);
    ASSERT_TRUE(reader.OpenForReading(dir / "a.bin"));
    for (const auto& [v, n] : fields) {
        std::uint32_t got = 0;
        ASSERT_TRUE(reader.GetBits(n, got));
        ASSERT_EQ(got, v);
    }
    EXPECT_EQ(reader.TotalBits(), bits);
}

TEST(BitstreamReader, AlignedUnalignedAndSingleBitReadsAgree) {
    TempDir dir;
    RecordingReporter reporter;
    WriteFileBytes(dir / "a.bin", {0xA5, 0x3C, 0xF0, 0x0F, 0x99});
    for (int offset : {0, 1}) {
        BitstreamReader viaBits(reporter);
        BitstreamReader viaWord(reporter);
        ASSERT_TRUE(viaBits.OpenForReading(dir / "a.bin"));
        ASSERT_TRUE(viaWord.OpenForReading(dir / "a.bin"));
        std::uint32_t skip = 0;
        for (int i = 0; i < offset; ++i) {
            viaBits.Get1Bit(skip);
            viaWord.Get1Bit(skip);
        }
        std::uint32_t expected = 0;
        for (int i = 0; i < 16; ++i) {
            std::uint32_t bit = 0;
            ASSERT_TRUE(viaBits.Get1Bit(bit));
            expected = expected * 2 + bit;
        }
        std::uint32_t word = 0;
        ASSERT_TRUE(viaWord.GetBits(16, word));
        EXPECT_EQ(word, expected) << "offset " << offset;
        EXPECT_EQ(word, offset == 0 ? 0xA53Cu : 0x4A79u);
    }
}

TEST(BitstreamReader, DeliversEveryBitOfAWholeBlockFileThenFails) {
    TempDir dir;
    RecordingReporter reporter;
    std::vector<std::uint8_t> bytes(kBlock);
    for (int i = 0; i < kBlock; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13);
    WriteFileBytes(dir / "a.bin", bytes);
    BitstreamReader reader(reporter);
    ASSERT_TRUE(reader.OpenForReading(dir / "a.bin"));
    std::uint32_t value = 0;
    for (int i = 0; i < kBlock - 1; ++i) {
        ASSERT_TRUE(reader.GetBits(8, value));
        ASSERT_EQ(value, bytes[i]);
    }
    std::uint32_t last = 0;
    for (int i = 0; i < 8; ++i) {
        std::uint32_t bit = 0;
        ASSERT_TRUE(reader.Get1Bit(bit));
        last = last * 2 + bit;
    }
    EXPECT_EQ(last, bytes.back());
    EXPECT_TRUE(reader.EndOfStream()) << "the refill after the last bit reads nothing";
    std::uint32_t bit = 7;
    EXPECT_FALSE(reader.Get1Bit(bit));
    EXPECT_FALSE(reader.GetBits(8, value));
    EXPECT_FALSE(reader.GetBits(3, value));
    EXPECT_EQ(bit, 7u) << "a failed read stores nothing";
}

TEST(BitstreamReader, AShortFileEndsAfterItsLastBitAndAPartialReadFails) {
    TempDir dir;
    RecordingReporter reporter;
    WriteFileBytes(dir / "a.bin", {0x12, 0x34});
    BitstreamReader reader(reporter);
    ASSERT_TRUE(reader.OpenForReading(dir / "a.bin"));
    std::uint32_t value = 99;
    ASSERT_TRUE(reader.GetBits(12, value));
    EXPECT_EQ(value, 0x123u);
    value = 99;
    EXPECT_FALSE(reader.GetBits(8, value)) << "only 4 bits remain";
    EXPECT_EQ(value, 99u);
    EXPECT_TRUE(reader.EndOfStream());
    ASSERT_TRUE(reader.GetBits(0, value));
    EXPECT_EQ(value, 0u);
}

TEST(BitstreamReader, OpenFailuresAreReported) {
    TempDir dir;
    RecordingReporter reporter;
    BitstreamReader reader(reporter);
    EXPECT_FALSE(reader.OpenForReading(dir / "none.bin"));
    WriteFileBytes(dir / "empty.bin", {});
    EXPECT_FALSE(reader.OpenForReading(dir / "empty.bin"));
    EXPECT_TRUE(reader.IsOpen()) << "an empty file stays open for the caller to close";
    EXPECT_TRUE(reader.EndOfStream());
    std::uint32_t bit = 0;
    EXPECT_FALSE(reader.Get1Bit(bit));
    reader.CloseReader();
    reader.CloseReader();
    EXPECT_FALSE(reader.Get1Bit(bit)) << "a closed reader delivers nothing";
    ASSERT_EQ(reporter.errors.size(), 2u);
    EXPECT_EQ(reporter.errors[0], "Unable to open file " + (dir / "none.bin").string() + " for reading.");
    EXPECT_EQ(reporter.errors[1], "Unable to read from file " + (dir / "empty.bin").string() + ".");
}

TEST(BitstreamReader, SeekSyncFindsByteAlignedPatterns) {
    TempDir dir;
    RecordingReporter reporter;
    WriteFileBytes(dir / "a.bin", {0xFF, 0x00, 0x00, 0x00, 0x01, 0xB3, 0x0F, 0xFF, 0xF1, 0x00});
    BitstreamReader reader(reporter);
    ASSERT_TRUE(reader.OpenForReading(dir / "a.bin"));
    std::uint32_t bit = 0;
    reader.Get1Bit(bit);  // off the boundary: the search realigns first
    ASSERT_TRUE(reader.SeekSync(0x000001, 24));
    EXPECT_TRUE(reader.ByteAligned());
    std::uint32_t value = 0;
    ASSERT_TRUE(reader.GetBits(8, value));
    EXPECT_EQ(value, 0xB3u);
    ASSERT_TRUE(reader.SeekSync(0xFFF1, 16)) << "0x0FFF at bits 4..16 is not byte aligned";
    ASSERT_TRUE(reader.GetBits(8, value));
    EXPECT_EQ(value, 0x00u);
    EXPECT_FALSE(reader.SeekSync(0x000001, 24)) << "no further pattern";
}

}  // namespace
}  // namespace vantorm
