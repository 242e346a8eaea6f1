/*
 * Reads and writes a binary workfile made of a 144-byte header, a table of 70-byte object records,
 * and data and history records placed by offset. OpenReadBytes keeps the whole file in in_, checks
 * the header, and turns each object record into a StoredSeries entry holding an offset to its
 * doubles. DecodeSeries later reads the values from in_ at that offset. Writing builds the file in
 * out_ in a fixed order. OpenWrite lays out the header and a zeroed object table, and WriteNames
 * appends each object's data record, filled with missing values, and its history record.
 * WriteSeries then overwrites one series' doubles, finding them through the data offset stored in
 * its object record.
 */
#include "data/formats/wf1.h"

#include "base/byte_io.h"
#include "base/constants.h"
#include "base/format.h"
#include "base/text.h"
#include "data/formats/text_encoding.h"

namespace tarvolen::data {
namespace {

// Header field offsets; the signature field is 32 bytes wide, though reading compares only the
// signature's own text.
constexpr std::string_view kSignature = "New MicroTSP Workfile";
constexpr std::size_t kSignatureBytes = 32;
constexpr std::size_t kRangeText = 32;
constexpr std::size_t kRangeTextBytes = 48;
constexpr std::size_t kObjectsField = 80;  // u32: offset of the object records - 26
constexpr std::size_t kObjectsBias = 26;
constexpr std::size_t kCountField = 114;  // i32: objects + 1
constexpr std::size_t kFrequencyField = 124;
constexpr std::size_t kYearField = 128;
constexpr std::size_t kSubPeriodField = 132;
constexpr std::size_t kObsField = 140;
constexpr std::size_t kHeaderBytes = 144;

// Object records are 70 bytes, and these offsets are within a record. Record size, data size and
// data offset are consecutive i32 fields at 6, 10 and 14.
constexpr std::size_t kObjectBytes = 70;
constexpr std::size_t kStorageField = 4;  // i16: 11 for doubles
constexpr std::size_t kRecordSizeField = 6;
constexpr std::size_t kDataSizeField = 10;
constexpr std::size_t kDataField = 14;
constexpr std::size_t kNameField = 22;
constexpr std::size_t kNameBytes = 32;
constexpr std::size_t kHistoryField = 54;
constexpr std::size_t kTypeField = 62;

// A data record is a 22-byte header, whose first i32 is the observation count, followed by 8 bytes
// per observation. A history record is a 14-byte header with the text length at 2 and the text's
// offset at 10.
constexpr std::size_t kDataHeaderBytes = 22;
constexpr std::size_t kHistoryHeaderBytes = 14;
constexpr std::size_t kHistoryLengthField = 2;
constexpr std::size_t kHistoryTextField = 10;

constexpr std::int16_t kStorageDoubles = 11;
// Object types. 44 is a data series; the others are this reader's reading of the rest.
constexpr std::int16_t kTypeSeries = 44;
constexpr std::int16_t kTypeCoefficients = 43;
constexpr std::int16_t kTypeEquation = 45;
constexpr std::int16_t kTypeVar = 46;

// The objects a workfile always has, written before the data.
constexpr int kFixedObjects = 2;

struct Renaming {
  std::string_view from;
  std::string_view to;
};
// Series named like the fixed objects, in any letter case, are written under these names so they
// do not clash with the C and RESID objects that WriteNames always writes.
constexpr Renaming kReserved[] = {{"ALPHA", "_alpha"}, {"C", "_C"}, {"RESID", "_resid"}};

std::string WrittenName(const std::string& name) {
  for (const auto& r : kReserved) {
    if (EqualsNoCase(name, r.from)) {
      return std::string(r.to);
    }
  }
  return name;
}

// "%li:%li %li:%li", "%li:%02li %li:%02li" or "%li %li".
std::string RangeText(Period first, Period last, int frequency) {
  const auto y = [&](Period p) { return static_cast<long>(PeriodYear(p, frequency)); };
  const auto s = [&](Period p) { return static_cast<long>(PeriodSubPeriod(p, frequency)); };
  // Annual ranges are years alone, and above frequency 9 sub-periods take two digits. Quarterly
  // 1990:1 to 1999:4 gives "1990:1 1999:4", and monthly gives "1990:01 1999:12".
  if (frequency == 1) {
    return Format("%li %li", y(first), y(last));
  }
  if (frequency > 9) {
    return Format("%li:%02li %li:%02li", y(first), s(first), y(last), s(last));
  }
  return Format("%li:%li %li:%li", y(first), s(first), y(last), s(last));
}

// The description a non-series object gets in place of one.
std::string ObjectDescription(std::string_view name, std::int16_t type) {
  // RESID and ALPHA get fixed descriptions whatever their type. Any type other than a series
  // returns a non-empty text, so only series go on to read a history record.
  if (EqualsNoCase(name, "RESID")) {
    return "<resid>";
  }
  if (EqualsNoCase(name, "ALPHA")) {
    return "<alpha>";
  }
  switch (type) {
    case kTypeSeries:
      return {};
    case kTypeEquation:
      return "<equation>";
    case kTypeVar:
      return "<var>";
    default:
      return "<non-data record>";
  }
}

// Object records follow the header with no gap, as OpenWrite lays them out; index 2 is at 144 +
// 140 = 284. Reading uses the offset stored in the header instead.
std::size_t ObjectOffset(std::size_t index) {
  return kHeaderBytes + kObjectBytes * index;
}

}  // namespace

// The bytes stay in in_ because DecodeSeries reads values from them later. All header fields are
// read before the signature is checked, so one failed() test covers every read.
int Twf1::OpenReadBytes(std::string bytes) {
  in_ = std::move(bytes);
  stored_.clear();
  info.description.clear();
  ByteReader header(in_);
  const std::string_view signature = header.Bytes(kSignature.size());
  header.Seek(kObjectsField);
  const std::uint32_t objects_field = static_cast<std::uint32_t>(header.I32());
  header.Seek(kCountField);
  const std::int32_t count = header.I32();
  header.Seek(kFrequencyField);
  const std::int16_t frequency = header.I16();
  header.Seek(kYearField);
  const std::int32_t year = header.I32();
  header.Seek(kSubPeriodField);
  const std::int16_t sub_period = header.I16();
  header.Seek(kObsField);
  const std::int32_t n_obs = header.I32();
  // A file too short for the header reports a read error rather than a wrong type.
  if (signature != kSignature) {
    return header.failed() ? kFileReadError : kFileWrongType;
  }
  // The stored offset is 26 less than the real one, and adding in size_t keeps a field near 2^32
  // from wrapping. The table check divides rather than multiplies, so a huge count cannot
  // overflow; with 284 bytes and objects at 144, a count up to 3 passes.
  const std::size_t objects_at = std::size_t{objects_field} + kObjectsBias;
  const std::size_t size = in_.size();
  if (header.failed() || count < 1 || n_obs < 0 || objects_at > size ||
      static_cast<std::size_t>(count - 1) > (size - objects_at) / kObjectBytes) {
    return kFileReadError;
  }
  // An unusable frequency is stored as 0, and MakePeriod is given at least 1 so it never receives
  // zero.
  const int f = UsableFrequency(frequency) ? frequency : 0;
  const Period first = f == 1 ? Period{year} : MakePeriod(year, sub_period, std::max(f, 1));
  // The count field holds objects + 1, so count - 1 records are read.
  for (std::size_t i = 0; i + 1 < static_cast<std::size_t>(count); ++i) {
    ByteReader object(in_);
    const std::size_t base = objects_at + kObjectBytes * i;
    object.Seek(base + kStorageField);
    const std::int16_t storage = object.I16();
    object.Seek(base + kDataSizeField);
    const std::uint32_t data_size = static_cast<std::uint32_t>(object.I32());
    const std::uint32_t data_at = static_cast<std::uint32_t>(object.I32());
    object.Seek(base + kNameField);
    const std::string_view raw_name = object.Bytes(kNameBytes);
    object.Seek(base + kHistoryField);
    const std::uint32_t history_at = static_cast<std::uint32_t>(object.I32());
    object.Seek(base + kTypeField);
    const std::int16_t type = object.I16();
    if (object.failed()) {
      return kFileReadError;
    }
    // The name ends at its first space, the padding WriteObject uses. FieldText then cuts at NUL
    // and limits the name to kMaxNameLength UTF-8 bytes.
    const std::string name =
        FieldText(raw_name.substr(0, raw_name.find(' ')), CodePage::kAnsi, kMaxNameLength);
    std::string description = ObjectDescription(name, type);
    // Only series stored as doubles with a nonzero data offset have values; other objects still
    // become entries, with zero observations.
    const bool has_values = type == kTypeSeries && storage == kStorageDoubles && data_at != 0;
    int series_obs = 0;
    if (has_values) {
      ByteReader data(in_);
      data.Seek(data_at);
      series_obs = data.I32();
      // The data size must be exactly 8 bytes per observation and the whole record must lie in the
      // file. The 64-bit sums keep this check from wrapping, so the doubles DecodeSeries reads
      // later lie within in_.
      if (data.failed() || series_obs < 0 || data_size != 8 * std::uint64_t(series_obs) ||
          std::uint64_t{data_at} + kDataHeaderBytes + data_size > size) {
        return kFileReadError;
      }
    }
    // A negative length is tested after the reads, so one check covers both a failed read and a
    // bad length.
    if (description.empty() && history_at != 0) {
      ByteReader history(in_);
      history.Seek(std::size_t{history_at} + kHistoryLengthField);
      const std::int32_t length = history.I32();
      history.Seek(std::size_t{history_at} + kHistoryTextField);
      const std::uint32_t text_at = static_cast<std::uint32_t>(history.I32());
      history.Seek(text_at);
      const std::string_view text = history.Bytes(static_cast<std::size_t>(std::max(length, 0)));
      if (history.failed() || length < 0) {
        return kFileReadError;
      }
      description = FieldText(text, CodePage::kAnsi, kMaxDescriptionLength);
    }
    // Observations are capped at the workfile's count. where is the first double after the data
    // header, or 0 for an object without values, which DecodeSeries tests.
    stored_.push_back({name, description, f, first, has_values ? std::min(series_obs, n_obs) : 0,
                       has_values ? std::size_t{data_at} + kDataHeaderBytes : 0});
  }
  return SettleRange(f);
}

int Twf1::DecodeSeries(const StoredSeries& series,
                       std::span<double> values,
                       std::span<double> /*adjustments*/) {
  // values are left untouched for such objects.
  if (series.where == 0) {
    return kFileOk;  // an object without values
  }
  // Reads from the offset that OpenReadBytes checked, then passes the values and kWf1Missing to
  // ReadMissingAs.
  const int read = ReadDoubles(in_, series.where, values);
  ReadMissingAs(values, kWf1Missing);
  return read;
}

// Must come before WriteNames and WriteSeries: it sizes out_ to the header plus a zeroed table of
// n_series + 2 object records, which the later calls fill. Negative counts clear write_path_ and
// return -2.
int Twf1::OpenWrite(const std::string& path) {
  TReadFile::OpenWrite(path);
  if (info.n_series < 0 || info.n_obs < 0) {
    write_path_.clear();
    return -2;
  }
  const std::size_t n_objects = static_cast<std::size_t>(info.n_series) + kFixedObjects;
  out_.assign(ObjectOffset(n_objects), '\0');
  const int f = info.frequency;
  const Period last = PeriodOffset(info.first, info.n_obs - 1, f);
  ByteWriter(out_, 0).Text(kSignature, kSignatureBytes);
  ByteWriter(out_, kRangeText).Text(RangeText(info.first, last, f), kRangeTextBytes);
  // Stored as 144 - 26, so a reader adding the bias finds the table right after the header. The
  // count field is objects + 1, matching the reader's loop.
  ByteWriter(out_, kObjectsField).I32(static_cast<std::int32_t>(kHeaderBytes - kObjectsBias));
  ByteWriter(out_, kCountField).I32(static_cast<std::int32_t>(n_objects + 1));
  ByteWriter(out_, kFrequencyField).I16(static_cast<std::int16_t>(f));
  ByteWriter(out_, kYearField).I32(PeriodYear(info.first, f));
  // Annual files store sub-period 0.
  ByteWriter(out_, kSubPeriodField)
      .I16(static_cast<std::int16_t>(f == 1 ? 0 : PeriodSubPeriod(info.first, f)));
  ByteWriter(out_, kObsField).I32(info.n_obs);
  return 0;
}

namespace {

// Writes an object record; a series' data record (length, then room for its doubles) and its
// history record go at the end of the file.
void WriteObject(std::string& out,
                 std::size_t index,
                 std::string_view name,
                 std::int16_t type,
                 std::string_view description,
                 int n_obs) {
  // Records go at the current end of out, so each object's data and history records follow those
  // of the objects written before it. The name is padded with spaces, which the reader cuts at.
  const std::size_t base = ObjectOffset(index);
  ByteWriter(out, base + kNameField).Bytes(PaddedField(name, CodePage::kAnsi, kNameBytes, ' '));
  ByteWriter(out, base + kTypeField).I16(type);
  if (type == kTypeSeries) {
    const std::size_t data_at = out.size();
    const auto data_size = static_cast<std::uint32_t>(8 * static_cast<std::size_t>(n_obs));
    ByteWriter(out, base + kStorageField).I16(kStorageDoubles);
    ByteWriter object(out, base + kRecordSizeField);
    // A series of 100 observations gets a data size of 800 and a record size of 822.
    object.I32(static_cast<std::int32_t>(kDataHeaderBytes + data_size));
    object.I32(static_cast<std::int32_t>(data_size));
    object.I32(static_cast<std::int32_t>(data_at));
    ByteWriter data(out, data_at);
    data.I32(n_obs);
    // The header is the count plus 18 zero bytes. Every value starts as kWf1Missing, so a series
    // never passed to WriteSeries still has a complete record.
    data.Zeros(kDataHeaderBytes - 4);
    for (int t = 0; t < n_obs; ++t) {
      data.F64(kWf1Missing);
    }
  }
  // Only objects with a description get a history record; otherwise the history field stays zero,
  // which the reader takes as no history.
  if (!description.empty()) {
    const std::string text = EncodeText(description, CodePage::kAnsi);
    const std::size_t history_at = out.size();
    ByteWriter(out, base + kHistoryField).I32(static_cast<std::int32_t>(history_at));
    ByteWriter history(out, history_at);
    // Laid out as the reader expects: length at 2, text offset at 10, and the text right after the
    // 14-byte header.
    history.I16(0);
    history.I32(static_cast<std::int32_t>(text.size()));
    history.I32(0);
    history.I32(static_cast<std::int32_t>(history_at + kHistoryHeaderBytes));
    history.Bytes(text);
  }
}

}  // namespace

int Twf1::WriteNames() {
  // C and RESID take objects 0 and 1, which is why series start at kFixedObjects. RESID gets a
  // full record of missing values, and names or descriptions absent from info are written empty.
  WriteObject(out_, 0, "C", kTypeCoefficients, "", 0);
  WriteObject(out_, 1, "RESID", kTypeSeries, "", info.n_obs);
  for (std::size_t i = 0; i < static_cast<std::size_t>(info.n_series); ++i) {
    WriteObject(out_, kFixedObjects + i,
                WrittenName(i < info.names.size() ? info.names[i] : std::string()), kTypeSeries,
                i < info.descriptions.size() ? info.descriptions[i] : std::string(), info.n_obs);
  }
  return 0;
}

// WriteNames must have run, so that the series' object record holds its data offset. The values
// then overwrite the missing-value placeholders, n_obs doubles starting after the data header.
int Twf1::WriteSeries(int index) {
  if (index < 0 || index >= info.n_series) {
    return -4;
  }
  ByteReader object(out_);
  object.Seek(ObjectOffset(kFixedObjects + static_cast<std::size_t>(index)) + kDataField);
  const auto data_at = static_cast<std::uint32_t>(object.I32());
  if (object.failed()) {
    return -4;
  }
  WriteDoubles(out_, std::size_t{data_at} + kDataHeaderBytes, info.values,
               static_cast<std::size_t>(info.n_obs), kWf1Missing);
  return 0;
}

}  // namespace tarvolen::data
