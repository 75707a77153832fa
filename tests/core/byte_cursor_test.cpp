// The byte cursor the walkers read through: the same bytes and positions on
// a regular file, a pipe that hands out a few bytes at a time and a
// seekable reader in memory; bytes given back; a failure that stays.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sigkit/core/byte_reader.hpp"
#include "sigkit/core/internal/byte_cursor.hpp"
#include "tests/support/files.hpp"
#include "tests/support/pipes.hpp"

namespace {

using sigkit::internal::ByteCursor;
using test_support::Bytes;

constexpr std::size_t data_size = 300;

Bytes numbered_bytes() {
    Bytes b(data_size);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>((i * 7 + 3) & 0xFF);
    return b;
}

/// A seekable ByteReader over bytes in memory; with `fail_at`, the read that
/// reaches that byte stops there with EIO (later reads succeed again), and
/// every seek fails with ENXIO.
class MemoryReader final : public sigkit::ByteReader {
public:
    explicit MemoryReader(Bytes bytes, std::size_t fail_at = SIZE_MAX) : bytes_(std::move(bytes)), fail_at_(fail_at) {}
    std::size_t read(void* destination, std::size_t n) override {
        std::size_t end = std::min(bytes_.size(), at_ + n);
        if (at_ < fail_at_ && end > fail_at_) {
            end = fail_at_;
            fail_at_ = SIZE_MAX;
            if (error_ == 0) error_ = EIO;
        }
        std::memcpy(destination, bytes_.data() + at_, end - at_);
        const std::size_t got = end - at_;
        at_ = end;
        return got;
    }
    int error() const override { return error_; }
    int64_t size() const override { return static_cast<int64_t>(bytes_.size()); }
    bool seek(uint64_t position) override {
        if (failing_seeks_) {
            if (error_ == 0) error_ = ENXIO;
            return false;
        }
        at_ = static_cast<std::size_t>(std::min<uint64_t>(position, bytes_.size()));
        return true;
    }
    bool failing_seeks_ = false;

private:
    Bytes bytes_;
    std::size_t fail_at_;
    std::size_t at_ = 0;
    int error_ = 0;
};

Bytes read_n(ByteCursor& in, std::size_t n) {
    Bytes got(n);
    got.resize(in.read(got.data(), n));
    return got;
}

Bytes slice(const Bytes& b, std::size_t from, std::size_t n) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

/// Reads, gives back, skips and looks ahead as a walker does; every step
/// checked against the input's bytes. Skips end past the end of the input.
void walk(ByteCursor& in, const Bytes& data) {
    EXPECT_EQ(read_n(in, 10), slice(data, 0, 10));
    in.unread(data.data() + 6, 4);
    EXPECT_EQ(in.position(), 6u);
    EXPECT_EQ(read_n(in, 2), slice(data, 6, 2));
    in.unread(data.data() + 6, 2);  // given back again, before the two still pending
    EXPECT_TRUE(in.skip(3));        // within the bytes given back
    EXPECT_EQ(in.position(), 9u);
    EXPECT_EQ(read_n(in, 5), slice(data, 9, 5));  // the last one given back, then the input
    EXPECT_TRUE(in.skip(100));
    EXPECT_EQ(in.position(), 114u);
    EXPECT_TRUE(in.more_follows());
    EXPECT_EQ(in.position(), 114u);
    EXPECT_EQ(read_n(in, 20), slice(data, 114, 20));
    EXPECT_FALSE(in.skip(1000));  // the end comes first
    EXPECT_EQ(in.position(), data.size());
    EXPECT_FALSE(in.more_follows());
    EXPECT_EQ(read_n(in, 8), Bytes{});
    EXPECT_FALSE(in.failed());
}

TEST(ByteCursor, AFileAPipeAndMemoryGiveTheSameBytesAndPositions) {
    const Bytes data = numbered_bytes();
    test_support::TempDir dir;
    const std::string path = dir.file("numbered.bin");
    test_support::write_file(path, data);
    {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        ByteCursor in(file);
        EXPECT_TRUE(in.seekable());
        EXPECT_EQ(in.size(), data.size());
        walk(in, data);
        EXPECT_TRUE(in.seek(3));
        EXPECT_EQ(read_n(in, 2), slice(data, 3, 2));
        std::fclose(file);
    }
    {
        test_support::FilledPipe pipe(data, 5);
        ByteCursor in(pipe.read_end());
        EXPECT_FALSE(in.seekable());
        walk(in, data);
        EXPECT_FALSE(in.seek(3));
        EXPECT_FALSE(in.failed());
    }
    {
        MemoryReader reader(data);
        ByteCursor in(reader);
        EXPECT_TRUE(in.seekable());
        walk(in, data);
    }
}

TEST(ByteCursor, PositionsCountFromWhereTheStreamStood) {
    const Bytes data = numbered_bytes();
    test_support::TempDir dir;
    const std::string path = dir.file("numbered.bin");
    test_support::write_file(path, data);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fseek(file, 100, SEEK_SET), 0);
    ByteCursor in(file);
    EXPECT_EQ(in.size(), data.size() - 100);
    EXPECT_EQ(read_n(in, 4), slice(data, 100, 4));
    EXPECT_TRUE(in.seek(0));
    EXPECT_EQ(in.position(), 0u);
    EXPECT_EQ(read_n(in, 1), slice(data, 100, 1));
    EXPECT_FALSE(in.skip(data.size()));
    EXPECT_EQ(in.position(), data.size() - 100);
    std::fclose(file);
}

TEST(ByteCursor, AReadErrorStaysAndKeepsItsErrno) {
    const Bytes data = numbered_bytes();
    MemoryReader reader(data, 50);
    ByteCursor in(reader);
    EXPECT_EQ(read_n(in, 100), slice(data, 0, 50));
    EXPECT_TRUE(in.failed());
    EXPECT_EQ(in.saved_errno(), EIO);
    // The input would hand out more now; the cursor reads no more of it.
    EXPECT_EQ(read_n(in, 10), Bytes{});
    EXPECT_TRUE(in.failed());
    EXPECT_EQ(in.saved_errno(), EIO);
}

TEST(ByteCursor, ASeekErrorIsAFailure) {
    MemoryReader reader(numbered_bytes());
    reader.failing_seeks_ = true;
    ByteCursor in(reader);
    EXPECT_FALSE(in.seek(10));
    EXPECT_TRUE(in.failed());
    EXPECT_EQ(in.saved_errno(), ENXIO);
    EXPECT_EQ(in.position(), 0u);
}

}  // namespace
