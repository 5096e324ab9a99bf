// The picture stand-in: what each format decodes to, the bitmap file byte for
// byte against Qt's own decode, and the refusals.
#include "platform/picture/picture.h"

#include "tests/platform/picture/bitmap_check.h"
#include "tests/platform/picture/gif_writer.h"
#include "tests/support/test_users.h"
#include "tests/support/test_env.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace bitmaptest;
namespace fs = std::filesystem;

// Encodes an image in memory in a Qt format; quality -1 leaves the writer's default.
std::string Encode(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format name goes into the failure message to show which encoder failed.
    EXPECT_TRUE(image.save(&buffer, format, quality)) << format;
    return bytes.toStdString();
}

std::string EncodeProgressive(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Progressive JPEG needs a QImageWriter, since QImage::save offers no such option.
    QImageWriter writer(&buffer, "JPEG");
    writer.setProgressiveScanWrite(true);
    writer.setQuality(85);
    EXPECT_TRUE(writer.write(image));
    return bytes.toStdString();
}

// Red follows x, green follows y and blue is (x * y) & 0xFF, so larger pictures have many distinct
// colours.
QImage Gradient(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, (x * y) & 0xFF));
    return image;
}

// Four colours in diagonal stripes three pixels wide: pixel (4, 1) takes colours[(4 / 3 + 1) % 4],
// which is colours[2].
QImage FewColours(int width, int height) {
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 128, 0), qRgb(10, 20, 30), qRgb(250, 250, 5)};
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, colours[(x / 3 + y) % 4]);
    return image;
}

// A case's name, the bytes it loads, and the bit depth the loaded DIB must have.
struct FormatCase {
    const char* Name;
    std::function<std::string()> Make;
    int BitCount;
};

TEST(PictureTest, EachFormatIsWrittenAsTheBitmapQtDecodes) {
    // Cases with few colours, such as paletted pictures, one pixel, a flat fill, grey levels or
    // the 35-pixel BMP, expect 8 bits; the larger gradients expect 24.
    const std::vector<FormatCase> cases = {
        {"gif of 256 colours", [] { return giftest::MakePatternGif(37, 19); }, 8},
        {"gif of 2 colours", [] { return giftest::MakePatternGif(5, 3, 2); }, 8},
        {"jpeg photo", [] { return Encode(Gradient(101, 43), "JPEG", 90); }, 24},
        {"progressive jpeg", [] { return EncodeProgressive(Gradient(203, 61)); }, 24},
        {"jpeg of low quality", [] { return Encode(Gradient(64, 64), "JPEG", 20); }, 24},
        {"jpeg of one pixel", [] { return Encode(Gradient(1, 1), "JPEG", 90); }, 8},
        {"jpeg of few colours",
         [] {
             QImage flat(30, 20, QImage::Format_RGB32);
             flat.fill(qRgb(0, 0, 255));
             return Encode(flat, "JPEG", 100);
         },
         8},
        {"grey jpeg",
         [] { return Encode(Gradient(33, 17).convertToFormat(QImage::Format_Grayscale8), "JPEG"); },
         8},
        {"png of many colours", [] { return Encode(Gradient(64, 30), "PNG"); }, 24},
        {"png of four colours", [] { return Encode(FewColours(13, 7), "PNG"); }, 8},
        {"palette png",
         [] {
             return Encode(FewColours(9, 9).convertToFormat(QImage::Format_Indexed8), "PNG");
         },
         8},
        {"bmp", [] { return Encode(Gradient(41, 23), "BMP"); }, 24},
        {"bmp of few colours", [] { return Encode(Gradient(7, 5), "BMP"); }, 8},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string bytes = c.Make();
        // A name that lies about the format: the content decides.
        const std::string source = testenv::TempPath("picture.html");
        WriteAll(source, bytes);
        // Loaded by content, whatever the .html name says.
        picture::HDIB dib = picture::LoadGraphicFile(source, 0, 0);
        ASSERT_TRUE(dib);
        // The depth the loader chose must be the case's.
        EXPECT_EQ(dib->BitCount(), c.BitCount);
        const std::string target = testenv::TempPath("quillan.bmp");
        // WriteDibFile answers nonzero on success and 0 on failure, as the other tests show.
        ASSERT_NE(picture::WriteDibFile(target, dib.get()), 0);
        QImage expected;
        // Qt decodes the same source bytes on its own, as the reference.
        ASSERT_TRUE(expected.loadFromData(QByteArray::fromStdString(bytes)));
        ExpectBitmapMatches(ReadAll(target), expected, c.BitCount);
        // Qt reads our bitmap back as the same picture.
        QImage back(QString::fromStdString(target));
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32),
                  expected.convertToFormat(QImage::Format_RGB32));
        // Removed so the next case writes without an old file; the source file is simply
        // overwritten.
        fs::remove(target);
    }
}

TEST(PictureTest, GifKeepsItsOwnPaletteInItsOwnOrder) {
    // Eight entries make a GIF whose palette is exactly eight long, with no padding.
    const std::vector<std::uint32_t> palette = {0x000000, 0xFFFFFF, 0x123456, 0xABCDEF,
                                                0x00FF00, 0xFF0000, 0x0000FF, 0x808080};
    // Only entries 2, 5 and 7 are used.
    const std::vector<std::uint8_t> indices = {2, 5, 7, 7, 5, 2};
    const std::string gif = giftest::MakeGif(3, 2, palette, indices);
    picture::HDIB dib = picture::LoadGraphicBytes(
        reinterpret_cast<const std::uint8_t*>(gif.data()), gif.size());
    ASSERT_TRUE(dib);
    ASSERT_EQ(dib->BitCount(), 8);
    // All eight entries survive, the unused ones included.
    ASSERT_EQ(dib->PaletteSize(), 8);
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t* entry = dib->PaletteEntry(i);
        // Entries are stored blue, green, red, so entry[2] is the red byte.
        EXPECT_EQ(std::uint32_t(entry[2]) << 16 | std::uint32_t(entry[1]) << 8 | entry[0],
                  palette[std::size_t(i)]);
        EXPECT_EQ(entry[3], 0);
    }
    // Row(0) is the top row, which the GIF lists first.
    EXPECT_EQ(dib->Row(0)[0], 2);
    EXPECT_EQ(dib->Row(0)[1], 5);
    EXPECT_EQ(dib->Row(0)[2], 7);
    // The second row's last pixel is the sixth index, 2.
    EXPECT_EQ(dib->Row(1)[2], 2);
    // Rows of 3 bytes are padded to 4.
    EXPECT_EQ(dib->RowBytes(), 4u);
}

TEST(PictureTest, WhatIsNotAPictureOfTheFourFormatsLoadsNothing) {
    QImage small = Gradient(8, 8);
    std::string gif = giftest::MakePatternGif(64, 64);
    // The first 13 bytes are the GIF header and screen descriptor; bytes 6 to 9 hold the screen
    // width and height.
    std::string hugeGif = gif.substr(0, 13);
    hugeGif[6] = hugeGif[7] = hugeGif[8] = hugeGif[9] = char(0xFF);  // 65535 x 65535
    hugeGif += gif.substr(13);
    // With MakePatternGif's 256-colour palette the image descriptor begins at 13 + 768; after its
    // separator and four bytes of position, offset +5 holds the image width and height, set to
    // 65535 as well.
    hugeGif.replace(13 + 3 * 256 + 5, 4, std::string(4, char(0xFF)));
    // Each case is no picture in the four formats, or a damaged one; all are written under a .gif
    // name.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"html error page", "<html><body><h1>404 Not Found</h1></body></html>\n"},
        {"gif header only", gif.substr(0, 13)},
        {"gif claiming 65535x65535", hugeGif},
        {"ico", Encode(small, "ICO")},
        {"ppm", Encode(small, "PPM")},
        {"jpeg cut after its header", Encode(Gradient(50, 50), "JPEG").substr(0, 40)},
        {"gif cut short", gif.substr(0, gif.size() / 2)},
        {"jpeg cut short", Encode(Gradient(50, 50), "JPEG").substr(0, 600)},
        {"png cut short", Encode(Gradient(50, 50), "PNG").substr(0, 300)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const std::string path = testenv::TempPath("not-a-picture.gif");
        WriteAll(path, bytes);
        // Each gives an empty handle rather than a partial picture.
        EXPECT_FALSE(picture::LoadGraphicFile(path, 0, 0));
    }
    EXPECT_FALSE(picture::LoadGraphicFile(testenv::TempPath("missing.gif"), 0, 0));
}

TEST(PictureTest, APictureOverTheAllocationLimitIsRefused) {
    const std::string png = Encode(Gradient(200, 100), "PNG");
    const auto* data = reinterpret_cast<const std::uint8_t*>(png.data());
    // 200 x 100 at 4 bytes a pixel needs 80000 bytes: one byte less refuses the load, the exact
    // amount allows it; the call returns the old limit.
    const std::size_t previous = picture::SetAllocationLimit(200 * 100 * 4 - 1);
    EXPECT_FALSE(picture::LoadGraphicBytes(data, png.size()));
    picture::SetAllocationLimit(200 * 100 * 4);
    EXPECT_TRUE(picture::LoadGraphicBytes(data, png.size()));
    // Restored so later tests run under the earlier limit.
    picture::SetAllocationLimit(previous);
}

TEST(PictureTest, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    const std::string png = Encode(FewColours(4, 4), "PNG");
    picture::HDIB dib =
        picture::LoadGraphicBytes(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
    ASSERT_TRUE(dib);
    // The folder in the path does not exist, so nothing can be written.
    EXPECT_EQ(picture::WriteDibFile(testenv::TempPath("no-such-folder/quillan.bmp"), dib.get()), 0);
    // A null DIB is refused with 0.
    EXPECT_EQ(picture::WriteDibFile(testenv::TempPath("x.bmp"), nullptr), 0);

    // A target that is a folder cannot be replaced: it stays, and so does
    // nothing beside it.
    const std::string folder = testenv::TempPath("writes");
    // Makes quillan.bmp itself a folder.
    fs::create_directories(folder + "/quillan.bmp");
    EXPECT_EQ(picture::WriteDibFile(folder + "/quillan.bmp", dib.get()), 0);
    EXPECT_TRUE(fs::is_directory(folder + "/quillan.bmp"));
    // Removes the empty folder so the next write meets a plain file.
    fs::remove(folder + "/quillan.bmp");

    WriteAll(folder + "/quillan.bmp", "old");
    // Replacing an existing file works, and its content now starts with the BMP signature.
    EXPECT_NE(picture::WriteDibFile(folder + "/quillan.bmp", dib.get()), 0);
    EXPECT_EQ(ReadAll(folder + "/quillan.bmp").substr(0, 2), "BM");
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++entries;
    // Only one entry: the write left no temporary file in the folder.
    EXPECT_EQ(entries, 1);
}

// Another user's link to a folder of ours, in a folder everyone may write:
// the bitmap is not written through it, nor a picture read through it. Our
// own link there leads where it always did.
TEST(PictureTest, AnotherUsersLinkOnTheWayIsNotFollowed) {
    // Giving a link to another user takes root; otherwise the test is skipped.
    if (::geteuid() != 0)
        QUILLAN_SKIP_WITHOUT_SERVER("another local user needs root");
    const passwd* other = testenv::OtherLocalUser();
    if (!other)
        QUILLAN_SKIP_WITHOUT_SERVER("cannot make the local user " +
                                    std::string(testenv::kOtherUserName));
    const std::string root = testenv::TempPath("picture-shared");
    const std::string shared = root + "/shared";
    const std::string mine = root + "/private";
    fs::create_directories(shared);
    fs::create_directories(mine);
    // The shared folder is sticky and writable by everyone; the private one only by its owner.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(mine.c_str(), 0700), 0);
    const std::string png = Encode(FewColours(4, 4), "PNG");
    WriteAll(mine + "/picture.png", png);
    // Both links lead to the same private folder; only "theirs" is then given to the other user.
    fs::create_symlink(mine, shared + "/theirs");
    // lchown changes the link's own owner, not the folder it points to.
    ASSERT_EQ(::lchown((shared + "/theirs").c_str(), other->pw_uid, other->pw_gid), 0);
    fs::create_symlink(mine, shared + "/ours");
    picture::HDIB dib =
        picture::LoadGraphicBytes(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
    ASSERT_TRUE(dib);

    std::string why;
    // Cleared so the ELOOP checked next comes from this write.
    errno = 0;
    EXPECT_EQ(picture::WriteDibFile(shared + "/theirs/quillan.bmp", dib.get(), &why), 0);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(why,
              "Link not followed: " + shared + "/theirs is another user's link in a shared folder");
    // Reading through the same link is refused too.
    EXPECT_FALSE(picture::LoadGraphicFile(shared + "/theirs/picture.png", 0, 0));
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(mine))
        entries.push_back(entry.path().filename().string());
    // Nothing reached the private folder through the refused link.
    EXPECT_EQ(entries, std::vector<std::string>{"picture.png"});

    // Our own link in the same shared folder works for reading and writing.
    EXPECT_TRUE(picture::LoadGraphicFile(shared + "/ours/picture.png", 0, 0));
    EXPECT_NE(picture::WriteDibFile(shared + "/ours/quillan.bmp", dib.get()), 0);
    EXPECT_EQ(ReadAll(mine + "/quillan.bmp").substr(0, 2), "BM");
    // Removes the whole tree, links included.
    fs::remove_all(root);
}

}  // namespace
