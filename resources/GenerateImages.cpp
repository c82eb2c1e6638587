// Writes the two shipped firmware images and the window icon. The images are
// stand-ins for the gateway firmware: deterministic, laid out like real flash
// (code from the start, tables across the 64 KiB boundary, scattered parameter
// pages, the vector table at the top), with exactly the expected number of
// non-erased blocks and data that exercises the line framing: every byte value,
// long DLE runs, DLE ETX and STX inside the data.
//
//   generate-images OUTDIR    -> OUTDIR/M16CNA.bin, OUTDIR/M16CN4.bin, OUTDIR/quorlix.png
//   generate-images --icon SIZE FILE   -> the icon at SIZE pixels, for the hicolor theme
//
// Nothing here may depend on the platform, the compiler or the clock: the
// committed files must be reproducible byte for byte.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kImageSize = 131072;
constexpr std::size_t kBlockSize = 64;
constexpr std::size_t kBlockCount = kImageSize / kBlockSize;
constexpr std::uint8_t kDle = 0x10;

using Bytes = std::vector<std::uint8_t>;

// SplitMix64: fixed arithmetic, the same sequence everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Next() >> 56); }
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }

 private:
  std::uint64_t state_;
};

struct Variant {
  const char* fileName;
  const char* name;
  std::uint8_t major;
  std::uint8_t minor;
  std::uint64_t seed;
  std::size_t codeBlocks;  // blocks 0 .. codeBlocks-1
  std::size_t nonErased;   // total wanted
};

constexpr std::size_t kTableFirst = 990;  // tables span blocks 1023/1024
constexpr std::size_t kTableBlocks = 70;
constexpr std::size_t kVectorBlocks = 4;  // top of flash
constexpr std::size_t kScatterFirst = kTableFirst + kTableBlocks + 8;
constexpr std::size_t kSingleByteBlock = 1536;

std::uint8_t* BlockAt(Bytes& image, std::size_t block) {
  return image.data() + block * kBlockSize;
}

void FillRandom(Random& rnd, std::uint8_t* block, std::size_t from = 0, std::size_t to = kBlockSize) {
  for (std::size_t i = from; i < to; ++i) block[i] = rnd.Byte();
}

bool Erased(const Bytes& image, std::size_t block) {
  for (std::size_t i = 0; i < kBlockSize; ++i)
    if (image[block * kBlockSize + i] != 0xFF) return false;
  return true;
}

// A random block that cannot come out erased.
void CodeBlock(Random& rnd, std::uint8_t* block) {
  FillRandom(rnd, block);
  block[rnd.Below(kBlockSize)] = 0x00;
}

Bytes Build(const Variant& v) {
  Bytes image(kImageSize, 0xFF);
  Random rnd(v.seed);

  // Code region.
  for (std::size_t k = 0; k < v.codeBlocks; ++k) CodeBlock(rnd, BlockAt(image, k));
  std::uint8_t* header = BlockAt(image, 0);
  header[0] = v.major;
  header[1] = v.minor;
  const std::string ident = std::string("LON-GW ") + v.name;
  for (std::size_t i = 0; i < ident.size(); ++i) header[2 + i] = static_cast<std::uint8_t>(ident[i]);
  // Every byte value once, in order, over blocks 1..4.
  for (std::size_t i = 0; i < 256; ++i) image[kBlockSize + i] = static_cast<std::uint8_t>(i);
  // A block of nothing but DLE, one of DLE ETX pairs, one of STX DLE ETX triples.
  for (std::size_t i = 0; i < kBlockSize; ++i) {
    BlockAt(image, 5)[i] = kDle;
    BlockAt(image, 6)[i] = (i % 2 == 0) ? kDle : 0x03;
    BlockAt(image, 7)[i] = static_cast<std::uint8_t>(std::array<std::uint8_t, 3>{0x02, kDle, 0x03}[i % 3]);
  }
  // DLE runs of 12..43 bytes scattered through the code.
  for (std::size_t k = 20; k + 1 < v.codeBlocks; k += 37) {
    const std::size_t len = 12 + rnd.Below(32);
    const std::size_t start = rnd.Below(kBlockSize - len + 1);
    for (std::size_t i = 0; i < len; ++i) BlockAt(image, k)[start + i] = kDle;
  }
  // The last code block is only partly programmed.
  std::uint8_t* tail = BlockAt(image, v.codeBlocks - 1);
  for (std::size_t i = 23; i < kBlockSize; ++i) tail[i] = 0xFF;

  // Constant tables, zero- and DLE-heavy, across the 64 KiB boundary.
  for (std::size_t k = kTableFirst; k < kTableFirst + kTableBlocks; ++k) {
    std::uint8_t* block = BlockAt(image, k);
    for (std::size_t i = 0; i < kBlockSize; ++i) {
      const std::size_t pick = rnd.Below(8);
      block[i] = pick < 3 ? 0x00 : pick < 5 ? kDle : rnd.Byte();
    }
    block[0] = static_cast<std::uint8_t>(k);  // never erased
    if (k == kTableFirst) block[0] = 0x00;
  }

  // Vector table at the top of flash: 3-byte addresses into the code region,
  // little-endian in 4-byte slots, the reset vector last.
  for (std::size_t k = kBlockCount - kVectorBlocks; k < kBlockCount; ++k) {
    std::uint8_t* block = BlockAt(image, k);
    for (std::size_t slot = 0; slot < kBlockSize / 4; ++slot) {
      const std::uint32_t address =
          0x0E0000U + static_cast<std::uint32_t>(rnd.Below(v.codeBlocks * kBlockSize));
      block[slot * 4] = static_cast<std::uint8_t>(address);
      block[slot * 4 + 1] = static_cast<std::uint8_t>(address >> 8);
      block[slot * 4 + 2] = static_cast<std::uint8_t>(address >> 16);
      block[slot * 4 + 3] = 0x00;
    }
  }

  // A parameter page holding a single programmed byte.
  BlockAt(image, kSingleByteBlock)[17] = 0x5A;

  // Scattered parameter pages until the wanted count is reached.
  std::size_t count = 0;
  for (std::size_t k = 0; k < kBlockCount; ++k) count += Erased(image, k) ? 0 : 1;
  while (count < v.nonErased) {
    const std::size_t k = kScatterFirst + rnd.Below(kBlockCount - kVectorBlocks - 8 - kScatterFirst);
    if (!Erased(image, k)) continue;
    std::uint8_t* block = BlockAt(image, k);
    const std::size_t used = 4 + rnd.Below(kBlockSize - 3);
    CodeBlock(rnd, block);
    for (std::size_t i = used; i < kBlockSize; ++i) block[i] = 0xFF;
    block[0] = static_cast<std::uint8_t>(rnd.Below(0xFF));  // keeps it programmed
    ++count;
  }
  return image;
}

bool Check(const Variant& v, const Bytes& image) {
  std::size_t count = 0;
  for (std::size_t k = 0; k < kBlockCount; ++k) count += Erased(image, k) ? 0 : 1;
  std::array<bool, 256> seen{};
  for (std::uint8_t b : image) seen[b] = true;
  bool all = true;
  for (bool s : seen) all = all && s;
  if (count != v.nonErased || image[0] != v.major || image[1] != v.minor || !all) {
    std::cerr << v.fileName << ": " << count << " non-erased blocks, wanted " << v.nonErased << "\n";
    return false;
  }
  return true;
}

// --- PNG, written by hand: stored (uncompressed) deflate blocks keep it exact.

std::uint32_t Crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0) {
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1U) ? (crc >> 1) ^ 0xEDB88320U : crc >> 1;
  }
  return ~crc;
}

void PutBe32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void Chunk(Bytes& png, const char* type, const Bytes& data) {
  PutBe32(png, static_cast<std::uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  PutBe32(png, Crc32(body.data(), body.size()));
}

bool Inside(double x, double y, const std::vector<std::array<double, 2>>& poly) {
  bool in = false;
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const double xi = poly[i][0], yi = poly[i][1], xj = poly[j][0], yj = poly[j][1];
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

using Rgba = std::array<std::uint8_t, 4>;

// The icon in its 32-unit square: a dark chip with pins and a lightning bolt.
// Every edge but the bolt's lies on a whole unit.
Rgba IconColour(double u, double v) {
  static const std::vector<std::array<double, 2>> bolt = {{18, 5},  {9, 18},  {15, 18}, {12, 27},
                                                          {23, 13}, {17, 13}, {21, 5}};
  const auto x = static_cast<int>(u);
  const auto y = static_cast<int>(v);
  const bool body = x >= 5 && x <= 26 && y >= 5 && y <= 26;
  const bool pin = ((x >= 2 && x < 5) || (x > 26 && x <= 29)) && y >= 7 && y <= 24 && (y - 7) % 4 < 2;
  const bool pinV = ((y >= 2 && y < 5) || (y > 26 && y <= 29)) && x >= 7 && x <= 24 && (x - 7) % 4 < 2;
  if (body && Inside(u, v, bolt)) return {0xFF, 0xD0, 0x20, 0xFF};
  if (body) return {0x1F, 0x3A, 0x5F, 0xFF};
  if (pin || pinV) return {0xB0, 0xB4, 0xBC, 0xFF};
  return {0, 0, 0, 0};
}

// side x side pixels, each the mean of samples x samples points of the unit
// square (colours weighted by their alpha, so edges do not darken). One
// sample at 32 pixels is the window's own icon.
Bytes Icon(int side, int samples) {
  const double unitsPerPixel = 32.0 / side;
  Bytes raw;
  for (int y = 0; y < side; ++y) {
    raw.push_back(0);  // filter: none
    for (int x = 0; x < side; ++x) {
      std::array<std::uint32_t, 4> sum{0, 0, 0, 0};
      for (int sy = 0; sy < samples; ++sy) {
        for (int sx = 0; sx < samples; ++sx) {
          const Rgba c = IconColour((x + (sx + 0.5) / samples) * unitsPerPixel,
                                    (y + (sy + 0.5) / samples) * unitsPerPixel);
          for (int i = 0; i < 3; ++i) sum[i] += std::uint32_t{c[i]} * c[3];
          sum[3] += c[3];
        }
      }
      Rgba px{0, 0, 0, 0};
      if (sum[3] != 0) {
        for (int i = 0; i < 3; ++i) px[i] = static_cast<std::uint8_t>((sum[i] + sum[3] / 2) / sum[3]);
        const auto n = static_cast<std::uint32_t>(samples * samples);
        px[3] = static_cast<std::uint8_t>((sum[3] + n / 2) / n);
      }
      raw.insert(raw.end(), px.begin(), px.end());
    }
  }
  // zlib stream of stored blocks, at most 65535 bytes each.
  Bytes z{0x78, 0x01};
  for (std::size_t at = 0; at < raw.size(); at += 65535) {
    const auto len = static_cast<std::uint16_t>(std::min<std::size_t>(65535, raw.size() - at));
    z.push_back(at + len >= raw.size() ? 0x01 : 0x00);  // final block?
    z.push_back(static_cast<std::uint8_t>(len));
    z.push_back(static_cast<std::uint8_t>(len >> 8));
    z.push_back(static_cast<std::uint8_t>(~len));
    z.push_back(static_cast<std::uint8_t>(~len >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
             raw.begin() + static_cast<std::ptrdiff_t>(at + len));
  }
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t c : raw) {
    a = (a + c) % 65521U;
    b = (b + a) % 65521U;
  }
  PutBe32(z, (b << 16) | a);

  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  PutBe32(ihdr, static_cast<std::uint32_t>(side));
  PutBe32(ihdr, static_cast<std::uint32_t>(side));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", {});
  return png;
}

bool Write(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  out.close();
  if (!out) std::cerr << "cannot write " << path << "\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--icon") {
    const int side = std::atoi(argv[2]);
    if (side < 8 || side > 1024) {
      std::cerr << "generate-images: icon size from 8 to 1024 pixels\n";
      return 64;
    }
    return Write(argv[3], Icon(side, 4)) ? 0 : 1;
  }
  if (argc != 2) {
    std::cerr << "usage: generate-images OUTDIR\n"
                 "       generate-images --icon SIZE FILE.png   (the icon, smoothed, for desktop themes)\n";
    return 64;
  }
  const std::string dir = argv[1];
  const Variant variants[] = {
      {"M16CNA.bin", "M16CNA", 5, 31, 0x4D313643'4E410005ULL, 400, 645},
      {"M16CN4.bin", "M16CN4", 15, 31, 0x4D313643'4E34000FULL, 396, 642},
  };
  for (const Variant& v : variants) {
    const Bytes image = Build(v);
    if (!Check(v, image) || !Write(dir + "/" + v.fileName, image)) return 1;
  }
  return Write(dir + "/quorlix.png", Icon(32, 1)) ? 0 : 1;
}
