// Little-endian bytes, varints and zigzag integers of the snapshot stream.
// The reader never reads past its end: a short or bad value marks it failed
// and yields zeros from then on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qrp::pack::snapshot {

inline uint64_t ZigZag(int64_t v) {
    return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}
inline int64_t UnZigZag(uint64_t v) {
    return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
}

// Largest encoding of a 64-bit varint.
inline constexpr size_t kMaxVarint = 10;

// Writes a varint at `p` (room for kMaxVarint bytes) and returns the end.
inline uint8_t *PutVarint(uint8_t *p, uint64_t v) {
    while (v >= 0x80) {
        *p++ = static_cast<uint8_t>(v | 0x80);
        v >>= 7;
    }
    *p++ = static_cast<uint8_t>(v);
    return p;
}

// Writes the low `bytes` bytes of `v`, little-endian, and returns the end.
inline uint8_t *PutFixed(uint8_t *p, uint64_t v, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i)
        *p++ = static_cast<uint8_t>(v >> (8 * i));
    return p;
}
inline uint32_t FloatBits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}
inline uint64_t DoubleBits(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return bits;
}

inline size_t VarintSize(uint64_t v) {
    // 1 + floor(log2(v|1)) / 7, without a loop.
    int bits = 64 - __builtin_clzll(v | 1);
    return static_cast<size_t>((bits + 6) / 7);
}

// Appends to a byte vector. Hot paths take room for a whole operation at
// once (Room) and write through a pointer instead of growing per byte.
class ByteWriter {
  public:
    explicit ByteWriter(std::vector<uint8_t> &out) : out_(out) {}

    // Room for `n` more bytes; Done(end) keeps the bytes written up to `end`.
    uint8_t *Room(size_t n) {
        size_t at = out_.size();
        if (out_.capacity() - at < n)
            out_.reserve(std::max(out_.capacity() * 2, at + n));
        out_.resize(at + n);
        return out_.data() + at;
    }
    void Done(const uint8_t *end) { out_.resize(static_cast<size_t>(end - out_.data())); }

    void U8(uint8_t v) { out_.push_back(v); }
    void Varint(uint64_t v) {
        uint8_t buf[kMaxVarint];
        out_.insert(out_.end(), buf, PutVarint(buf, v));
    }
    void Signed(int64_t v) { Varint(ZigZag(v)); }
    void Fixed(uint64_t v, size_t bytes) {
        for (size_t i = 0; i < bytes; ++i)
            out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void F32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        Fixed(bits, 4);
    }
    void F64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        Fixed(bits, 8);
    }
    void String(std::string_view s) {
        Varint(s.size());
        out_.insert(out_.end(), s.begin(), s.end());
    }
    void Bytes(const uint8_t *data, size_t n) { out_.insert(out_.end(), data, data + n); }

  private:
    std::vector<uint8_t> &out_;
};

class ByteReader {
  public:
    ByteReader(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}

    bool failed() const { return failed_; }
    bool atEnd() const { return p_ == end_; }
    size_t remaining() const { return static_cast<size_t>(end_ - p_); }
    void Fail() {
        failed_ = true;
        p_ = end_;
    }

    uint8_t U8() {
        if (p_ == end_)
            return Fail(), 0;
        return *p_++;
    }
    uint64_t Varint() {
        // Most values are one byte; far from the end no bound needs checking.
        if (p_ != end_ && *p_ < 0x80) [[likely]]
            return *p_++;
        if (remaining() >= kMaxVarint) {
            uint64_t v = 0;
            for (int shift = 0; shift < 70; shift += 7) {
                uint8_t b = *p_++;
                v |= static_cast<uint64_t>(b & 0x7F) << shift;
                if (!(b & 0x80))
                    return v;
            }
            return Fail(), 0;
        }
        uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (p_ == end_)
                return Fail(), 0;
            uint8_t b = *p_++;
            v |= static_cast<uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80))
                return v;
        }
        return Fail(), 0;
    }
    int64_t Signed() { return UnZigZag(Varint()); }
    uint64_t Fixed(size_t bytes) {
        if (remaining() < bytes)
            return Fail(), 0;
        uint64_t v = 0;
        for (size_t i = 0; i < bytes; ++i)
            v |= static_cast<uint64_t>(p_[i]) << (8 * i);
        p_ += bytes;
        return v;
    }
    float F32() {
        uint32_t bits = static_cast<uint32_t>(Fixed(4));
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    double F64() {
        uint64_t bits = Fixed(8);
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    std::string String() {
        uint64_t n = Varint();
        if (n > remaining())
            return Fail(), std::string();
        std::string s(reinterpret_cast<const char *>(p_), n);
        p_ += n;
        return s;
    }

  private:
    const uint8_t *p_;
    const uint8_t *end_;
    bool failed_ = false;
};

}  // namespace qrp::pack::snapshot
