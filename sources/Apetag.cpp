/*
 * Collects title-style tag values from the end of an audio file, first from a fixed 128-byte ID3v1
 * block and then from the items of an APE tag. ReadTags drives it: it finds the ID3v1 block, uses
 * that block's size to place the APE footer, and hands the footer's figures to ReadApeItems, which
 * walks the items front to back. The helpers talk through member fields (ItemSize, ItemKey,
 * ValueBuffer), so their order of calls matters: size, flags and key are read before the value.
 * Each item must be consumed to its last byte, or the next one would be read from the wrong place.
 */
#include "sources/Apetag.h"

#include <algorithm>
#include <cstring>

#include "platform/Id3v1Tag.h"
#include "sources/Base.h"

namespace {

// The position in this table is the genre number stored in the tag, so entries must not be
// inserted, removed or sorted: 0 is Blues, 17 is Rock, 147 is SynthPop.
const char *const Genres[148] = {"Blues",
                                 "Classic Rock",
                                 "Country",
                                 "Dance",
                                 "Disco",
                                 "Funk",
                                 "Grunge",
                                 "Hip-Hop",
                                 "Jazz",
                                 "Metal",
                                 "New Age",
                                 "Oldies",
                                 "Other",
                                 "Pop",
                                 "R&B",
                                 "Rap",
                                 "Reggae",
                                 "Rock",
                                 "Techno",
                                 "Industrial",
                                 "Alternative",
                                 "Ska",
                                 "Death Metal",
                                 "Pranks",
                                 "Soundtrack",
                                 "Euro-Techno",
                                 "Ambient",
                                 "Trip-Hop",
                                 "Vocal",
                                 "Jazz+Funk",
                                 "Fusion",
                                 "Trance",
                                 "Classical",
                                 "Instrumental",
                                 "Acid",
                                 "House",
                                 "Game",
                                 "Sound Clip",
                                 "Gospel",
                                 "Noise",
                                 "Alternative Rock",
                                 "Bass",
                                 "Soul",
                                 "Punk",
                                 "Space",
                                 "Meditative",
                                 "Instrumental Pop",
                                 "Instrumental Rock",
                                 "Ethnic",
                                 "Gothic",
                                 "Darkwave",
                                 "Techno-Industrial",
                                 "Electronic",
                                 "Pop-Folk",
                                 "Eurodance",
                                 "Dream",
                                 "Southern Rock",
                                 "Comedy",
                                 "Cult",
                                 "Gangsta",
                                 "Top 40",
                                 "Christian Rap",
                                 "Pop/Funk",
                                 "Jungle",
                                 "Native US",
                                 "Cabaret",
                                 "New Wave",
                                 "Psychedelic",
                                 "Rave",
                                 "Showtunes",
                                 "Trailer",
                                 "Lo-Fi",
                                 "Tribal",
                                 "Acid Punk",
                                 "Acid Jazz",
                                 "Polka",
                                 "Retro",
                                 "Musical",
                                 "Rock & Roll",
                                 "Hard Rock",
                                 "Folk",
                                 "Folk-Rock",
                                 "National Folk",
                                 "Swing",
                                 "Fast Fusion",
                                 "Bebob",
                                 "Latin",
                                 "Revival",
                                 "Celtic",
                                 "Bluegrass",
                                 "Avantgarde",
                                 "Gothic Rock",
                                 "Progressive Rock",
                                 "Psychedelic Rock",
                                 "Symphonic Rock",
                                 "Slow Rock",
                                 "Big Band",
                                 "Chorus",
                                 "Easy Listening",
                                 "Acoustic",
                                 "Humour",
                                 "Speech",
                                 "Chanson",
                                 "Opera",
                                 "Chamber Music",
                                 "Sonata",
                                 "Symphony",
                                 "Booty Bass",
                                 "Primus",
                                 "Porn Groove",
                                 "Satire",
                                 "Slow Jam",
                                 "Club",
                                 "Tango",
                                 "Samba",
                                 "Folklore",
                                 "Ballad",
                                 "Power Ballad",
                                 "Rhythmic Soul",
                                 "Freestyle",
                                 "Duet",
                                 "Punk Rock",
                                 "Drum Solo",
                                 "Acappella",
                                 "Euro-House",
                                 "Dance Hall",
                                 "Goa",
                                 "Drum & Bass",
                                 "Club-House",
                                 "Hardcore",
                                 "Terror",
                                 "Indie",
                                 "BritPop",
                                 "Negerpunk",
                                 "Polsk Punk",
                                 "Beat",
                                 "Christian Gangsta",
                                 "Heavy Metal",
                                 "Black Metal",
                                 "Crossover",
                                 "Contemporary Christian",
                                 "Christian Rock",
                                 "Merengue",
                                 "Salsa",
                                 "Thrash Metal",
                                 "Anime",
                                 "JPop",
                                 "SynthPop"};

// A key longer than this matches no tag key; the rest of it is still read past.
constexpr qsizetype MaxKeyLength = 255;

// Builds the value from its bytes, lowest first, so the result does not depend on the host's byte
// order. The bytes E8 03 00 00 give 1000, and four bytes FF give -1.
std::int32_t Int32At(const unsigned char *bytes) {
  // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return static_cast<std::int32_t>(std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                                   std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24);
}

// On a short read this returns false and leaves value as it was, so callers must test the result
// before using it.
bool ReadUInt32(std::istream &stream, std::uint32_t &value) {
  unsigned char bytes[4];
  if (!stream.read(reinterpret_cast<char *>(bytes), 4))
    return false;
  value = static_cast<std::uint32_t>(Int32At(bytes));
  return true;
}

// A single-byte text field, cut at its first zero byte; blanks are kept.
QString Field(const unsigned char *field, std::size_t width) {
  const auto *text = reinterpret_cast<const char *>(field);
  // A text that fills its field has no zero byte; memchr then gives null and the full width is
  // taken. The search never goes past width, so it can't run into the next field.
  const auto *end = static_cast<const char *>(std::memchr(text, 0, width));
  return Id3v1TextToUnicode(std::string_view(text, end ? std::size_t(end - text) : width));
}

} // namespace

// The names are filled here because ReadId3v1 looks genres up in GenreNames, not in the table
// itself.
TApeTagReader::TApeTagReader() { FillGenreNames(); }

void TApeTagReader::FillGenreNames() {
  for (std::size_t i = 0; i < GenreNames.size(); ++i)
    GenreNames[i] = i < std::size(Genres) ? QString::fromLatin1(Genres[i]) : QString();
}

// The ID3v1 block has to be looked for first, for two reasons: its size shifts the place of the
// APE footer and items, and APE values are meant to overwrite its values. Slots that neither tag
// supplies keep what the caller put in Values.
bool TApeTagReader::ReadTags(std::istream &First, std::istream &Second, const TKeys &Keys,
                             TValues &Values) {
  bool found = false;
  // Items are added to these three as they are found, so without clearing them an object used for
  // a second file would still show the first one's.
  OtherItems.clear();
  CueSheet.clear();
  Pictures.clear();

  char marker[3] = {};
  First.seekg(-128, std::ios::end);
  First.read(marker, 3);
  if (First && std::memcmp(marker, "TAG", 3) == 0) {
    found = true;
    Id3v1Size = 128;
    // 125 bytes from the end is just behind the three marker bytes, and Id3v1Body holds exactly
    // the 125 that remain. Offsets in ReadId3v1 therefore count from after the marker.
    First.seekg(-125, std::ios::end);
    if (First.read(reinterpret_cast<char *>(Id3v1Body), sizeof Id3v1Body))
      ReadId3v1(Values);
  } else {
    // Reset because both APE seeks add this size; a 128 left from an earlier file would move them
    // too far forward.
    Id3v1Size = 0;
  }

  // The 32-byte footer starts 32 bytes before the end, or 160 when an ID3v1 block follows it.
  First.seekg(-(32 + std::streamoff(Id3v1Size)), std::ios::end);
  if (First.read(reinterpret_cast<char *>(ApeFooter), sizeof ApeFooter) &&
      std::memcmp(ApeFooter, "APETAGEX", 8) == 0) {
    found = true;
    TagKind = static_cast<unsigned char>(TagKind + 3);
    TagVersion = Int32At(ApeFooter + 8);
    // This size covers the items and the footer, which is why ReadApeItems can seek back by it to
    // reach the first item.
    TagSize = Int32At(ApeFooter + 12);
    ItemCount = Int32At(ApeFooter + 16);
    // The result is not used: a tag whose items stop halfway still counts as found, and the values
    // read up to there stay.
    ReadApeItems(Second, Keys, Values);
  }
  return found;
}

// Expects Id3v1Body to be filled and sets all seven slots, so nothing the caller had in Values
// survives an ID3v1 tag.
void TApeTagReader::ReadId3v1(TValues &Values) {
  const unsigned char *body = Id3v1Body;
  // ID3v1.1 takes the last two comment bytes for a track number: a zero, then the number. With 0
  // and 7 there, the track is "7" and the comment has 28 bytes; with 0 and 0 there is no track and
  // the comment keeps its 30.
  TagKind = body[122] == 0 && body[123] != 0 ? 1 : 0;
  Values[0] = Field(body, 30);
  Values[1] = Field(body + 30, 30);
  // Slots follow the order of the caller's keys, not that of the bytes: the third text field goes
  // to slot 3 and the four-byte year to slot 6.
  Values[3] = Field(body + 60, 30);
  Values[6] = Field(body + 90, 4);
  // The last entry, 148, is empty, so a number such as 255 is clamped to it and gives no genre
  // instead of indexing past the array.
  Values[5] = GenreNames[std::min<std::size_t>(body[124], GenreNames.size() - 1)];
  if (TagKind == 1) {
    Values[2] = QString::number(body[123]);
    Values[4] = Field(body + 94, 28);
  } else {
    Values[2].clear();
    Values[4] = Field(body + 94, 30);
  }
}

// Uses TagSize, ItemCount and Id3v1Size as ReadTags has just set them. When a key occurs twice,
// the later item replaces the earlier.
bool TApeTagReader::ReadApeItems(std::istream &Stream, const TKeys &Keys, TValues &Values) {
  // Widened before adding, so a large TagSize can't overflow 32 bits. With a TagSize of 232 and an
  // ID3v1 block of 128, the items start 360 bytes before the end: 200 bytes of items, then the
  // footer and the block.
  Stream.seekg(-(std::streamoff(TagSize) + Id3v1Size), std::ios::end);
  if (!Stream)
    return false;
  // Once the stream has failed every further item would come out empty and change nothing,
  // so stopping there gives the same result as reading on.
  for (std::int32_t item = 0; item < ItemCount && Stream; ++item) {
    // ReadKey appends to ItemKey, so the previous item's key has to go first.
    ItemKey.clear();
    // This is the order of the fields in the file, and each read moves the stream on to the next;
    // the flags must be read even to get at the key.
    if (!ReadUInt32(Stream, ItemSize) || !ReadUInt32(Stream, ItemFlags) || !ReadKey(Stream))
      break;
    // One case for all keys lets the comparisons below use plain literals, and items written as
    // "Composer" and "COMPOSER" share one entry in OtherItems.
    QString key = ItemKey.toUpper();
    if (key.startsWith(QStringLiteral("COVER ART ("))) {
      if (!ReadPicture(Stream, key == QStringLiteral("COVER ART (FRONT)")))
        break;
      continue;
    }
    // A cue sheet is read whole: kept to its first bytes it would lose its tracks.
    if (key == QStringLiteral("CUESHEET") && ItemSize <= MaxCueSheetBytes) {
      QByteArray sheet(qsizetype(ItemSize), Qt::Uninitialized);
      if (!Stream.read(sheet.data(), std::streamsize(ItemSize)))
        break;
      while (sheet.endsWith('\0'))
        sheet.chop(1);
      CueSheet = TBase::DecodeUtf8(sheet);
      continue;
    }
    std::size_t kept = 0;
    // A value cut short by the end of the file is left out rather than taken in part.
    if (!ReadValue(Stream, kept))
      break;
    // A text item of several values separates them with a zero byte.
    QByteArray text(reinterpret_cast<const char *>(ValueBuffer), qsizetype(kept));
    // Trailing zeros go before the replacement, or they would turn into separators: "A", zero,
    // "B", zero becomes "A; B" and not "A; B; ".
    while (text.endsWith('\0'))
      text.chop(1);
    text.replace('\0', QByteArrayLiteral("; "));

    // These two APE names are mapped to the names used for matching. The new name also holds when
    // no slot matches, so a year then lands in OtherItems as DATE.
    if (key == QStringLiteral("YEAR"))
      key = QStringLiteral("DATE");
    else if (key == QStringLiteral("TRACK"))
      key = QStringLiteral("TRACKNUMBER");
    const auto slot = std::find_if(Keys.begin(), Keys.end(), [&](const QString &name) {
      return key.compare(name, Qt::CaseInsensitive) == 0;
    });
    // The position of the matching key is the index into Values, which is why both arrays must
    // keep the same order. An item with empty text also replaces the ID3v1 value.
    if (slot != Keys.end())
      Values[std::size_t(slot - Keys.begin())] = TBase::DecodeUtf8(text);
    else if (!key.isEmpty())
      OtherItems[key] = TBase::DecodeUtf8(text);
  }
  return bool(Stream);
}

bool TApeTagReader::ReadPicture(std::istream &Stream, bool Front) {
  TTagPicture picture;
  picture.Size = ItemSize;
  picture.Front = Front;
  // An oversized picture is skipped without being held in memory, yet still gets an entry with its
  // size and no data, from which KeepCover can tell the user why it was not carried.
  if (picture.Size > TTagPicture::MaxBytes) {
    if (Stream.ignore(std::streamsize(ItemSize)).gcount() != std::streamsize(ItemSize))
      return false;
  } else {
    QByteArray value(qsizetype(ItemSize), Qt::Uninitialized);
    if (!Stream.read(value.data(), std::streamsize(ItemSize)))
      return false;
    // The picture follows its file name and a zero byte.
    const qsizetype zero = value.indexOf('\0');
    // With the name "cover.jpg" the zero is at 9 and the picture starts at 10. A value without a
    // zero byte is taken whole. Size is then set again so that it no longer counts the name.
    picture.Data = zero < 0 ? value : value.mid(zero + 1);
    picture.Size = picture.Data.size();
  }
  Pictures.push_back(std::move(picture));
  return true;
}

bool TApeTagReader::ReadKey(std::istream &Stream) {
  bool tooLong = false;
  for (;;) {
    // Kept as an int, because get returns 0 to 255 for a byte and a separate value at the end;
    // narrowed to char, a byte of 0xFF could pass for the end.
    const int byte = Stream.get();
    if (byte == std::char_traits<char>::eof())
      return false;
    if (byte == 0 || byte >= 0x80)
      break;
    if (ItemKey.size() < MaxKeyLength)
      ItemKey += QChar(byte);
    else
      tooLong = true;
  }
  // Still returns true, because the stream now stands at the value and the caller has to read past
  // it.
  if (tooLong)
    ItemKey.clear(); // matches nothing, and no truncated key may match by accident
  return true;
}

bool TApeTagReader::ReadValue(std::istream &Stream, std::size_t &Kept) {
  // ItemSize may be far above the buffer: for 2000 bytes, 512 are kept and 1488 skipped. Kept
  // tells the caller how much of ValueBuffer belongs to this item; bytes behind it are left from
  // earlier ones.
  Kept = std::min<std::size_t>(ItemSize, ValueBufferSize);
  if (!Stream.read(reinterpret_cast<char *>(ValueBuffer), std::streamsize(Kept)))
    return false;
  // Longer values keep their first bytes; the rest is read past so the next item starts
  // where it should.
  const std::streamsize rest = std::streamsize(ItemSize) - std::streamsize(Kept);
  if (rest > 0 && Stream.ignore(rest).gcount() != rest) {
    // Running out of bytes in ignore sets only the end-of-file state, which a test of the stream
    // does not count as failure, so the failure is set by hand.
    Stream.setstate(std::ios::failbit);
    return false;
  }
  return true;
}
