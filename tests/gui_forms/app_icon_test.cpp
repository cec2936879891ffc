// The application icon: what the program reads from its compiled-in
// resource bundle, and the ICO file itself as committed and as the drawing
// script makes it.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/utils.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app_icon.h"
#include "forms_support.h"
// The generated header declares its accessor without C linkage guards.
extern "C" {
#include "resources.h"
}

namespace {

const std::vector<int> SIZES = {192, 168, 144, 120, 96, 72, 64, 48, 32, 24, 16};

std::string SourceDir() {
  const char* dir = std::getenv("VELMORA_SOURCE_DIR");
  return dir ? dir : ".";
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | b.at(at + i);
  return value;
}

TEST(AppIconTest, BundleHoldsElevenSizesInFileOrder) {
  const wxIconBundle icons = LoadAppIcon();
  ASSERT_EQ(icons.GetIconCount(), SIZES.size());
  for (size_t i = 0; i < SIZES.size(); ++i) {
    SCOPED_TRACE(SIZES[i]);
    const wxIcon icon = icons.GetIconByIndex(i);
    ASSERT_TRUE(icon.IsOk());
    EXPECT_EQ(icon.GetWidth(), SIZES[i]);
    EXPECT_EQ(icon.GetHeight(), SIZES[i]);
    // The picture sits on a transparent ground: the corners are see-through
    // and the middle (the bridge deck) is painted.
    wxBitmap bitmap;
    bitmap.CopyFromIcon(icon);
    const wxImage image = bitmap.ConvertToImage();
    ASSERT_TRUE(image.HasAlpha() || image.HasMask());
    const int n = SIZES[i];
    EXPECT_TRUE(image.IsTransparent(0, 0));
    EXPECT_TRUE(image.IsTransparent(n - 1, 0));
    EXPECT_FALSE(image.IsTransparent(n / 2, n * 5 / 8));
  }
}

TEST(AppIconTest, BundleEntryIsTheCommittedFileCompressed) {
  GResource* bundle = gresource_get_resource();
  ASSERT_NE(bundle, nullptr);
  gsize size = 0;
  guint32 flags = 0;
  ASSERT_TRUE(g_resource_get_info(bundle, APP_ICON_RESOURCE_PATH, G_RESOURCE_LOOKUP_FLAGS_NONE,
                                  &size, &flags, nullptr));
  EXPECT_TRUE(flags & G_RESOURCE_FLAGS_COMPRESSED);
  EXPECT_STREQ(APP_ICON_RESOURCE_PATH, "/example/tamornet/tamordds-velmora/velmora.ico");

  GBytes* bytes = g_resource_lookup_data(bundle, APP_ICON_RESOURCE_PATH,
                                         G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  ASSERT_NE(bytes, nullptr);
  gsize length = 0;
  const uint8_t* data = static_cast<const uint8_t*>(g_bytes_get_data(bytes, &length));
  const std::vector<uint8_t> compiled(data, data + length);
  g_bytes_unref(bytes);
  EXPECT_EQ(compiled, ReadFile(SourceDir() + "/gui/resources/velmora.ico"));
}

// The directory of an ICO file: type 1, eleven entries, the five largest
// stored as PNG, the rest as bitmaps with an AND mask, the smallest with a
// 16-colour palette.  Checked on the committed file and on one that the
// drawing script makes afresh.
TEST(AppIconTest, IcoDirectoryHasTheRightDepthsAndStorage) {
  const std::string fresh_dir = MakeTempDir();
  const std::string fresh = fresh_dir + "/velmora.ico";
  const wxString command =
      "/usr/bin/python3 " + SourceDir() + "/gui/resources/make-icon.py " + fresh;
  ASSERT_EQ(wxExecute(command, wxEXEC_SYNC), 0) << command;

  for (const std::string& path : {SourceDir() + "/gui/resources/velmora.ico", fresh}) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> ico = ReadFile(path);
    ASSERT_GT(ico.size(), 6u + 16u * SIZES.size());
    EXPECT_EQ(Le(ico, 0, 2), 0u);
    EXPECT_EQ(Le(ico, 2, 2), 1u) << "an icon, not a cursor";
    ASSERT_EQ(Le(ico, 4, 2), SIZES.size());

    for (size_t i = 0; i < SIZES.size(); ++i) {
      SCOPED_TRACE(SIZES[i]);
      const size_t entry = 6 + 16 * i;
      const uint32_t side = static_cast<uint32_t>(SIZES[i]);
      const bool as_png = i < 5;
      const bool four_bit = SIZES[i] == 16;
      EXPECT_EQ(Le(ico, entry + 0, 1), side);
      EXPECT_EQ(Le(ico, entry + 1, 1), side);
      EXPECT_EQ(Le(ico, entry + 2, 1), four_bit ? 16u : 0u) << "palette size";
      EXPECT_EQ(Le(ico, entry + 4, 2), 1u) << "planes";
      EXPECT_EQ(Le(ico, entry + 6, 2), four_bit ? 4u : 32u) << "bits per pixel";
      const uint32_t length = Le(ico, entry + 8, 4);
      const uint32_t offset = Le(ico, entry + 12, 4);
      ASSERT_LE(size_t(offset) + length, ico.size());

      if (as_png) {
        const std::vector<uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        EXPECT_TRUE(std::equal(signature.begin(), signature.end(), ico.begin() + offset));
        // The PNG's own header (IHDR, big-endian) agrees on the size.
        const auto be32 = [&](size_t at) {
          return uint32_t(ico[at]) << 24 | uint32_t(ico[at + 1]) << 16 |
                 uint32_t(ico[at + 2]) << 8 | uint32_t(ico[at + 3]);
        };
        EXPECT_EQ(be32(offset + 16), side);
        EXPECT_EQ(be32(offset + 20), side);
        EXPECT_EQ(ico[offset + 24], 8) << "8 bits a channel";
        EXPECT_EQ(ico[offset + 25], 6) << "RGBA: 32 bits a pixel";
        continue;
      }
      // A BITMAPINFOHEADER, twice the height for colour bitmap plus mask.
      EXPECT_EQ(Le(ico, offset, 4), 40u);
      EXPECT_EQ(Le(ico, offset + 4, 4), side);
      EXPECT_EQ(Le(ico, offset + 8, 4), 2 * side);
      EXPECT_EQ(Le(ico, offset + 12, 2), 1u);
      EXPECT_EQ(Le(ico, offset + 14, 2), four_bit ? 4u : 32u);
      EXPECT_EQ(Le(ico, offset + 16, 4), 0u) << "uncompressed";
      const uint32_t palette = four_bit ? 16 * 4 : 0;
      const uint32_t row = ((side * (four_bit ? 4 : 32) + 31) / 32) * 4;
      const uint32_t mask_row = ((side + 31) / 32) * 4;
      EXPECT_EQ(length, 40 + palette + side * (row + mask_row));
    }
  }
  wxExecute("rm -rf " + fresh_dir, wxEXEC_SYNC);
}

}  // namespace
