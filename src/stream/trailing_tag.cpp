// SPDX-License-Identifier: BSD-3-Clause
#include "stream/trailing_tag.h"

#include <cstdio>
#include <cstring>

#include "stream/bit_reader.h"

namespace zorvex {

// The 80 names of the original tag definition (0..79), then the 68 of the
// widespread extension (80..147).
const char* const GenreNames[148] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental",
    "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk",
    "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave",
    "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy",
    "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American",
    "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal",
    "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
    // 80
    "Folk", "Folk/Rock", "National Folk", "Swing", "Fast-Fusion", "Bebob", "Latin", "Revival",
    "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock",
    "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour",
    "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
    "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad",
    "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A capella",
    "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club House", "Hardcore", "Terror", "Indie",
    "BritPop", "NegerPunk", "Polsk Punk", "Beat", "Christian Gangsta", "Heavy Metal",
    "Black Metal", "Crossover", "Contemporary C", "Christian Rock", "Merengue", "Salsa",
    "Thrash Metal", "Anime", "JPop", "SynthPop"};

namespace {

// The tag has one fixed size and closes the input, so a single seek this far back from the end
// finds its only possible start.
constexpr int kTagBytes = 128;

// Offsets of the fields inside the tag.
constexpr int kTitleAt = 3;
constexpr int kArtistAt = 33;
constexpr int kAlbumAt = 63;
constexpr int kYearAt = 93;
constexpr int kCommentAt = 97;
// The comment field's 30 bytes run from 97 to 126 and so cover this mark and the track byte. With
// a zero here the copied comment ends as text before the track number.
constexpr int kTrackMarkAt = 125;  // 0 in the form that carries a track number
constexpr int kTrackAt = 126;
constexpr int kGenreAt = 127;

}  // namespace

// A return of 0 does not mean that nothing was learned: EndPosition is set as soon as the end
// could be located, and DecodeStream passes it to ShownBitrate whatever the result.
int ReadTrailingTag(const InputSource& source, TrailingTag* tag) {
  // The zeros also end the text fields: each is one byte longer than what is copied into it below.
  std::memset(tag, 0, sizeof *tag);
  tag->GenreIndex = -1;
  tag->Track = -1;
  tag->GenreByte = -1;

  // A pipe cannot tell its position; then neither the tag nor the length is known.
  if (!source.Seek) return 0;
  const long long resume = source.Seek(source.User, 0, SEEK_CUR);
  if (resume < 0) return 0;
  // With an input shorter than the tag the target lies before the start and the seek fails. This
  // return makes no restoring seek, so it relies on a failed seek leaving the position alone.
  const long long tagStart = source.Seek(source.User, -kTagBytes, SEEK_END);
  if (tagStart < 0) return 0;
  tag->EndPosition = tagStart;

  uint8_t raw[kTagBytes];
  const uint32_t got = ReadBytes(source, raw, kTagBytes);
  // Back to where decoding goes on, also after a short read.
  source.Seek(source.User, resume, SEEK_SET);
  if (got != uint32_t(kTagBytes)) return 0;

  if (std::memcmp(raw, "TAG", 3) != 0) {
    // Without the marker those bytes belong to the audio data. For 10000 bytes, tagStart is 9872
    // and the end goes back to 10000; with a tag it stays 9872.
    tag->EndPosition += kTagBytes;
    return 0;
  }
  // An all-empty tag is still cut off the audio data, but not shown.
  if (raw[kTitleAt] == 0 && raw[kArtistAt] == 0 && raw[kAlbumAt] == 0 && raw[kYearAt] == 0 &&
      raw[kCommentAt] == 0)
    return 0;

  std::memcpy(tag->Title, raw + kTitleAt, 30);
  std::memcpy(tag->Artist, raw + kArtistAt, 30);
  std::memcpy(tag->Album, raw + kAlbumAt, 30);
  std::memcpy(tag->Year, raw + kYearAt, 4);
  std::memcpy(tag->Comment, raw + kCommentAt, 30);

  const uint8_t genre = raw[kGenreAt];
  tag->GenreByte = genre;
  if (genre < 148) {
    tag->GenreIndex = genre;
    tag->GenreName = GenreNames[genre];
  } else {
    tag->GenreName = "???";
  }

  // A zero track byte is plain padding of a short comment. Track 7 gives "[ 7] "; the longest
  // text, "[255] ", fills the seven bytes with its ending zero.
  if (raw[kTrackMarkAt] == 0 && raw[kTrackAt] != 0) {
    tag->Track = raw[kTrackAt];
    std::snprintf(tag->TrackText, sizeof tag->TrackText, "[%2u] ", unsigned(raw[kTrackAt]));
  }
  return 1;
}

void TagFieldText(const char* field, size_t size, char* out) {
  size_t n = 0;
  while (n < size && field[n] != 0) ++n;
  while (n > 0 && field[n - 1] == ' ') --n;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(field[i]);
    // Latin-1 values from 0x80 up need two UTF-8 bytes, hence the doubled room in out: 0xE9
    // becomes 0xC3 0xA9.
    if (c < 0x80) {
      *out++ = char(c);
    } else {
      *out++ = char(0xC0 | (c >> 6));
      *out++ = char(0x80 | (c & 0x3F));
    }
  }
  *out = 0;
}

}  // namespace zorvex
