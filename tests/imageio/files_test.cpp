// Choosing formats, recognising files by content, and the messages for files
// that cannot be read or written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/imageio/imageio.h"
#include "test_util.h"

namespace vl::host {
namespace {

// Only the extension after the last dot of the final path component counts, in any case.
// "x.tar.gz" gives Unknown because only "gz" is looked at, and "a.png.txt" gives Unknown because
// "txt" is not known. "dir.png/noext" shows that a dot in a folder name is not taken as the file's
// extension. "trailing." has an empty extension and so gives Unknown.
TEST(FormatFromName, UsesTheExtensionInAnyCase) {
  const struct {
    const char* name;
    FileFormat format;
  } cases[] = {
      {"a.png", FileFormat::PNG},
      {"dir/B.PNG", FileFormat::PNG},
      {"c.tif", FileFormat::TIFF},
      {"c.TiFf", FileFormat::TIFF},
      {"d.jpg", FileFormat::JPEG},
      {"d.JPEG", FileFormat::JPEG},
      {"e.Pam", FileFormat::PAM},
      {"x.tar.gz", FileFormat::Unknown},
      {"noext", FileFormat::Unknown},
      {"dir.png/noext", FileFormat::Unknown},
      {"dir.d\\file.jpg", FileFormat::JPEG},
      {"a.png.txt", FileFormat::Unknown},
      {"trailing.", FileFormat::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFromName(c.name), c.format) << c.name;
}

// Each format is written under its own extension and then renamed to ".dat", which names no known
// format. Reading must still succeed, so the reader has to tell the format from the file's bytes
// alone.
TEST(ReadImageFile, RecognisesTheFormatByContentNotName) {
  test::TempDir dir;
  const Image im = test::MakeImage(5, 4, 3, 8, ColourModel::RGB);
  for (const char* ext : {"pam", "png", "tif", "jpg"}) {
    // A dummy name turns the extension into a format, so that formats whose library is not in this
    // build are skipped rather than failing.
    if (!FormatAvailable(FormatFromName(std::string("x.") + ext))) continue;
    const std::string written = dir.Path(std::string("image.") + ext);
    ASSERT_EQ(WriteImageFile(written, im), "") << ext;
    const std::string misnamed = dir.Path(std::string("image_") + ext + ".dat");
    std::filesystem::rename(written, misnamed);
    Image back;
    EXPECT_EQ(ReadImageFile(misnamed, &back), "") << ext;
    EXPECT_EQ(back.width, 5);
    EXPECT_EQ(back.model, ColourModel::RGB);
  }
}

// Every refusal must begin with "cannot read '<path>': ", stay on one line, and leave the output
// image empty.
TEST(ReadImageFile, ExplainsFilesItCannotRead) {
  test::TempDir dir;
  test::WriteText(dir.Path("text.png"), "just some text, not an image");
  test::WriteText(dir.Path("empty.pam"), "");
  // A single byte is too short for any signature, so it is reported as an unknown format, not as
  // empty.
  test::WriteText(dir.Path("short.jpg"), "P");
  std::filesystem::create_directory(dir.Path("folder.png"));
  const struct {
    const char* name;
    const char* says;
  } cases[] = {
      {"text.png", "not a PNG, TIFF, JPEG or PAM file"},
      {"empty.pam", "empty"},
      {"short.jpg", "not a PNG, TIFF, JPEG or PAM file"},
      {"missing.tif", "no such file"},
      {"folder.png", "directory"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.Path(c.name);
    // The image is filled beforehand so that the test can see the reader clear it on failure.
    Image out = test::MakeImage(2, 2, 1, 8, ColourModel::Gray);
    const std::string msg = ReadImageFile(path, &out);
    // rfind from position 0 is a starts-with check: it returns 0 only when the prefix is at the
    // front.
    EXPECT_EQ(msg.rfind("cannot read '" + path + "': ", 0), 0u) << msg;
    EXPECT_NE(msg.find(c.says), std::string::npos) << msg;
    EXPECT_EQ(msg.find('\n'), std::string::npos);
    // Nothing half-read is left in the image.
    EXPECT_EQ(out.width, 0);
    EXPECT_TRUE(out.data.empty());
  }
}

// An unknown extension is refused before anything is written. The message must list the known
// extensions, and no file may be left behind.
TEST(WriteImageFile, RefusesUnknownExtensions) {
  test::TempDir dir;
  const std::string path = dir.Path("image.bmp");
  const std::string msg = WriteImageFile(path, test::MakeImage(2, 2, 3, 8, ColourModel::RGB));
  EXPECT_NE(msg.find("cannot write '" + path + "'"), std::string::npos);
  EXPECT_NE(msg.find(".png"), std::string::npos) << "should list what is known: " << msg;
  EXPECT_FALSE(test::Exists(path));
}

// Only the failure itself is checked here; the wording is not.
TEST(WriteImageFile, ReportsAFolderThatDoesNotExist) {
  test::TempDir dir;
  const std::string path = dir.Path("no/such/folder/image.pam");
  EXPECT_NE(WriteImageFile(path, test::MakeImage(2, 2, 1, 8, ColourModel::Gray)), "");
}

// The plug-in interface's coordinates are 16-bit; each format refuses more.
TEST(ReadImageFile, RefusesImagesWiderOrTallerThanTheInterfaceAllows) {
  // The same path serves for the wide and the tall case in turn, so the second write replaces the
  // first. Both 30001-pixel cases must be refused with a message naming the 30000 limit, while
  // 30000 by 1 must be read without complaint.
  test::TempDir dir;
  for (const char* ext : {"pam", "png", "tif", "jpg"}) {
    if (!FormatAvailable(FormatFromName(std::string("x.") + ext))) continue;
    for (const bool wide : {true, false}) {
      const std::string path = dir.Path(std::string("big.") + ext);
      ASSERT_EQ(WriteImageFile(path, test::MakeImage(wide ? 30001 : 1, wide ? 1 : 30001, 1, 8,
                                                     ColourModel::Gray)),
                "");
      Image back;
      const std::string msg = ReadImageFile(path, &back);
      EXPECT_NE(msg.find("30000"), std::string::npos) << ext << ": " << msg;
    }
    // The limit itself is fine.
    const std::string path = dir.Path(std::string("edge.") + ext);
    ASSERT_EQ(WriteImageFile(path, test::MakeImage(30000, 1, 1, 8, ColourModel::Gray)), "");
    Image back;
    EXPECT_EQ(ReadImageFile(path, &back), "") << ext;
  }
}

// This test runs only when at least one of the three libraries is absent. PAM must always be
// offered. Writing to a missing format must say "this build cannot write" and create no file.
TEST(WithoutLibraries, OnlyPamIsOffered) {
  if (FormatAvailable(FileFormat::PNG) && FormatAvailable(FileFormat::TIFF) &&
      FormatAvailable(FileFormat::JPEG)) {
    GTEST_SKIP() << "this build has every library";
  }
  EXPECT_TRUE(FormatAvailable(FileFormat::PAM));
  test::TempDir dir;
  for (const char* ext : {"png", "tif", "jpg"}) {
    const std::string path = dir.Path(std::string("x.") + ext);
    if (FormatAvailable(FormatFromName(path))) continue;
    const std::string msg = WriteImageFile(path, test::MakeImage(2, 2, 3, 8, ColourModel::RGB));
    EXPECT_NE(msg.find("this build cannot write"), std::string::npos) << msg;
    EXPECT_FALSE(test::Exists(path));
  }
}

// Real photographs, where the project has them.
TEST(SamplePhotos, ReadWithTheirKnownGeometry) {
  // The folder is given at compile time by VELANTRA_SAMPLES_DIR.
  const std::filesystem::path samples = VELANTRA_SAMPLES_DIR;
  const struct {
    const char* name;
    FileFormat format;
    int32_t width, height;
  } photos[] = {{"coffee.png", FileFormat::PNG, 600, 400},
                {"rocket.jpg", FileFormat::JPEG, 640, 427}};
  // found counts the photos that exist and whose format this build supports. The test is reported
  // as skipped only after all present photos have been checked and none was found.
  int found = 0;
  for (const auto& p : photos) {
    const std::filesystem::path path = samples / p.name;
    if (!std::filesystem::exists(path) || !FormatAvailable(p.format)) continue;
    ++found;
    Image im;
    ASSERT_EQ(ReadImageFile(path.string(), &im), "");
    EXPECT_EQ(im.width, p.width);
    EXPECT_EQ(im.height, p.height);
    EXPECT_EQ(im.model, ColourModel::RGB);
    EXPECT_EQ(im.planes, 3);
    EXPECT_EQ(im.depth, 8);
  }
  if (found == 0) GTEST_SKIP() << "no sample photos in " << samples;
}

}  // namespace
}  // namespace vl::host
