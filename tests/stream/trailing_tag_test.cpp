// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/input_source.h"
#include "stream/trailing_tag.h"
#include "support/test_files.h"

using namespace zorvex;

namespace {

// A descriptor on the given bytes (an unlinked temp file), positioned at pos.
int FileFd(const std::string& bytes, long pos = 0) {
  const int fd = TemporaryFd();
  EXPECT_GE(fd, 0);
  EXPECT_EQ(size_t(write(fd, bytes.data(), unsigned(bytes.size()))), bytes.size());
  // Writing left the offset at the end. The chosen start lets a test check that reading the tag
  // puts the offset back where it was.
  lseek(fd, pos, SEEK_SET);
  return fd;
}

// The defaults describe a tag with no text, no track and a genre byte that has no name. byte125
// and byte126 lie over the last two bytes of the comment field.
struct TagFields {
  std::string title, artist, album, year, comment;
  uint8_t byte125 = 0, byte126 = 0, genre = 255;
};

// 128 tag bytes in the ID3v1 layout.
std::string TagBytes(const TagFields& f) {
  // Each replace swaps as many bytes as it inserts, so the length stays 128. Nothing clips a
  // field: text longer than its slot (4 bytes for the year, 30 for the others) would run into the
  // next one.
  std::string t(128, '\0');
  std::memcpy(&t[0], "TAG", 3);
  t.replace(3, f.title.size(), f.title);
  t.replace(33, f.artist.size(), f.artist);
  t.replace(63, f.album.size(), f.album);
  t.replace(93, f.year.size(), f.year);
  t.replace(97, f.comment.size(), f.comment);
  // Bytes 125 and 126 are written after the comment and overwrite its end, so a comment of 29 or
  // 30 characters must have its last ones repeated in these members.
  t[125] = char(f.byte125);
  t[126] = char(f.byte126);
  t[127] = char(f.genre);
  return t;
}

// The length is the end position expected whenever a tag follows: 300 of the 428 bytes.
const std::string kAudio(300, 'a');

TEST(TrailingTag, FileWithoutTagEndsAtItsLengthAndKeepsThePosition) {
  const int fd = FileFd(std::string(200, 'x'), 37);
  TrailingTag tag;
  // The return value tells only whether there is a tag to show; the end of the audio data is
  // reported separately and is valid here despite the 0.
  EXPECT_EQ(ReadTrailingTag(FdInputSource(fd), &tag), 0);
  EXPECT_EQ(tag.EndPosition, 200);
  EXPECT_EQ(tag.GenreName, nullptr);
  EXPECT_EQ(tag.GenreIndex, -1);
  EXPECT_EQ(tag.Track, -1);
  // Moving by 0 from the current place returns the offset without changing it.
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 37);
  close(fd);
}

TEST(TrailingTag, FileShorterThanATagGivesUp) {
  const int fd = FileFd(std::string(100, 'x'), 10);
  TrailingTag tag;
  EXPECT_EQ(ReadTrailingTag(FdInputSource(fd), &tag), 0);
  // With fewer than 128 bytes there is no room for a tag, and the end position stays 0 instead of
  // becoming 100.
  EXPECT_EQ(tag.EndPosition, 0);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 10);
  close(fd);
}

TEST(TrailingTag, EmptyTagIsCutOffButNotShown) {
  const int fd = FileFd(kAudio + TagBytes({}), 5);
  TrailingTag tag;
  EXPECT_EQ(ReadTrailingTag(FdInputSource(fd), &tag), 0);
  // The audio ends where the tag starts, at 300 and not at 428, even though the tag has nothing to
  // show.
  EXPECT_EQ(tag.EndPosition, 300);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 5);
  close(fd);
}

TEST(TrailingTag, GenreAloneDoesNotMakeATag) {
  TagFields f;
  f.genre = 17;
  const int fd = FileFd(kAudio + TagBytes(f));
  TrailingTag tag;
  EXPECT_EQ(ReadTrailingTag(FdInputSource(fd), &tag), 0);
  EXPECT_EQ(tag.EndPosition, 300);
  EXPECT_EQ(tag.GenreIndex, -1);
  // A tag that is not shown leaves even the raw genre byte unset, although the file holds 17
  // there.
  EXPECT_EQ(tag.GenreByte, -1);
  EXPECT_EQ(tag.GenreName, nullptr);
  close(fd);
}

TEST(TrailingTag, FullTagIsCopiedByteForByte) {
  TagFields f;
  f.title = "Title of thirty characters!!!!";  // exactly 30, no zero byte
  f.artist = "Artist  ";                        // trailing spaces stay
  f.album = "Album";
  f.year = "1999";
  f.comment = "Comment of thirty characters:)";
  f.byte125 = ':';  // the comment's last two bytes
  f.byte126 = ')';
  f.genre = 0;
  ASSERT_EQ(f.title.size(), 30u);
  ASSERT_EQ(f.comment.size(), 30u);
  const int fd = FileFd(kAudio + TagBytes(f), 100);
  TrailingTag tag;
  EXPECT_EQ(ReadTrailingTag(FdInputSource(fd), &tag), 1);
  EXPECT_EQ(tag.EndPosition, 300);
  // The title fills its 30 bytes without a zero, so this comparison holds only if the reader adds
  // the terminator itself.
  EXPECT_STREQ(tag.Title, f.title.c_str());
  EXPECT_STREQ(tag.Artist, "Artist  ");
  EXPECT_STREQ(tag.Album, "Album");
  EXPECT_STREQ(tag.Year, "1999");
  // Byte 125 is not zero: no track number, the comment keeps all 30 bytes.
  EXPECT_STREQ(tag.Comment, f.comment.c_str());
  EXPECT_EQ(tag.Track, -1);
  EXPECT_STREQ(tag.TrackText, "");
  EXPECT_EQ(tag.GenreIndex, 0);
  EXPECT_STREQ(tag.GenreName, "Blues");
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 100);
  close(fd);
}

TEST(TrailingTag, GenreNames) {
  const struct {
    uint8_t genre;
    int index;
    const char* name;
  } cases[] = {{0, 0, "Blues"},       {17, 17, "Rock"},      {79, 79, "Hard Rock"},
               {80, 80, "Folk"},      {123, 123, "A capella"}, {147, 147, "SynthPop"},
               {148, -1, "???"},      {255, -1, "???"}};
  for (const auto& c : cases) {
    TagFields f;
    // A genre alone does not make a tag, so some text is needed for the genre to be reported at
    // all.
    f.year = "2001";
    f.genre = c.genre;
    const int fd = FileFd(kAudio + TagBytes(f));
    TrailingTag tag;
    EXPECT_EQ(ReadTrailingTag(FdInputSource(fd), &tag), 1) << int(c.genre);
    EXPECT_EQ(tag.GenreIndex, c.index) << int(c.genre);
    EXPECT_EQ(tag.GenreByte, int(c.genre));
    EXPECT_STREQ(tag.GenreName, c.name) << int(c.genre);
    close(fd);
  }
}

// Byte 126 is a track number only if byte 125 is zero and it is not zero itself: {0, 3} gives
// track 3, {7, 3} gives none. The text pads the number to two places, lets 255 take three, and
// ends in a blank.
TEST(TrailingTag, TrackNumberForms) {
  const struct {
    uint8_t byte125, byte126;
    int track;
    const char* text;
  } cases[] = {{0, 3, 3, "[ 3] "}, {0, 42, 42, "[42] "}, {0, 255, 255, "[255] "},
               {0, 0, -1, ""},     {7, 3, -1, ""}};
  for (const auto& c : cases) {
    TagFields f;
    f.title = "t";
    f.byte125 = c.byte125;
    f.byte126 = c.byte126;
    const int fd = FileFd(kAudio + TagBytes(f));
    TrailingTag tag;
    EXPECT_EQ(ReadTrailingTag(FdInputSource(fd), &tag), 1);
    EXPECT_EQ(tag.Track, c.track) << int(c.byte126);
    EXPECT_STREQ(tag.TrackText, c.text) << int(c.byte126);
    close(fd);
  }
}

// A field's text: up to its first zero byte, without trailing blanks (only
// blanks: a tab stays), every byte above 0x7F the Latin-1 character of its
// value in UTF-8, a field of 30 such bytes twice as long.
TEST(TrailingTag, FieldTextIsLatin1InUtf8WithoutPadding) {
  // The cut at the zero byte comes before the blanks are removed: "blank \0after" first becomes
  // "blank " and then "blank". Strings with a zero inside need their length given, or they would
  // end there.
  const struct {
    std::string field;  // the field's bytes (30 of them, zero-padded)
    std::string text;
  } cases[] = {
      {"Caf\xE9 \xFC" "ber", "Caf\xC3\xA9 \xC3\xBC" "ber"},
      {"padded   ", "padded"},
      {"tab\t ", "tab\t"},
      {"   ", ""},
      {"", ""},
      {std::string("before\0after", 12), "before"},
      {std::string("blank \0after", 12), "blank"},
      {"\x7F\x80\x9F\xA0\xFF", "\x7F\xC2\x80\xC2\x9F\xC2\xA0\xC3\xBF"},
      {std::string(30, '\xFF'), [] {
         std::string t;
         for (int i = 0; i < 30; ++i) t += "\xC3\xBF";
         return t;
       }()},
      {std::string(30, 'x'), std::string(30, 'x')},
  };
  for (const auto& c : cases) {
    char field[30] = {};
    std::memcpy(field, c.field.data(), c.field.size());
    // 30 bytes of two UTF-8 bytes each, plus the terminator, make 61.
    char text[61];
    // The filler exposes a missing terminator, as the compared string would then run on into the
    // '#' characters.
    std::memset(text, '#', sizeof text);
    TagFieldText(field, sizeof field, text);
    EXPECT_EQ(std::string(text), c.text) << c.field;
  }
}

TEST(TrailingTag, PipeHasNeitherTagNorLength) {
  int p[2];
  ASSERT_TRUE(OpenPipe(p));
  TagFields f;
  f.title = "title";
  const std::string bytes = kAudio + TagBytes(f);
  // The 428 bytes fit into the pipe's buffer, so the write can finish before anything is read and
  // no second thread is needed.
  ASSERT_EQ(size_t(write(p[1], bytes.data(), unsigned(bytes.size()))), bytes.size());
  close(p[1]);
  TrailingTag tag;
  // The bytes do end in a tag with a title, but a pipe cannot seek to its end to find it.
  EXPECT_EQ(ReadTrailingTag(FdInputSource(p[0]), &tag), 0);
  EXPECT_EQ(tag.EndPosition, 0);
  // Nothing was consumed from the pipe.
  char first;
  EXPECT_EQ(read(p[0], &first, 1), 1);
  EXPECT_EQ(first, 'a');
  close(p[0]);
}

}  // namespace
