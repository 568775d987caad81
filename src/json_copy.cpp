#include "json_copy.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "compact_json.h"
#include "json_decoder.h"
#include "output_file.h"
#include "platform.h"
#include "port.h"
#include "printed_form.h"
#include "short_copy.h"

namespace {

// Members whose name and scores take up to this many bytes, nearly all,
// are written in one go.
constexpr std::size_t kShortMember = 1024;
// Beyond its name and scores, a member takes the comma before it, the
// name's two quotes, the colon and the two brackets.
constexpr std::size_t kMemberPunctuation = 6;

// The scores with `separator` between them, written a few thousand at a
// time straight into the output buffer. Kept out of writeJson(), whose
// loop over the usual short members it would slow.
EXAMSCORES_NOINLINE void appendScores(ScoreList scores, char separator, OutputFile* out) {
  constexpr std::size_t kPerRound = 4096;
  for (std::size_t done = 0; done < scores.size; done += kPerRound) {
    const std::size_t n = std::min(kPerRound, scores.size - done);
    char* const start = out->reserve(n * kMaxScoreChars + 1);
    char* p = start;
    if (done > 0) *p++ = separator;
    p = writeManyScores(scores.data + done, n, separator, p);
    out->keep(static_cast<std::size_t>(p - start));
  }
}

constexpr std::size_t kChunkSize = std::size_t{256} << 10;

// Feeds the whole of `file` to `decoder` in chunks, calling `afterChunk`
// after each one it takes, until it refuses one.
template <typename Decoder, typename AfterChunk>
Status feedFile(InputFile* file, Decoder* decoder, const AfterChunk& afterChunk) {
  std::unique_ptr<char[]> chunk(new char[kChunkSize]);
  for (;;) {
    std::size_t got = 0;
    Status status = file->read(chunk.get(), kChunkSize, &got);
    if (!status.ok()) return status;
    if (got == 0 || !decoder->feed({chunk.get(), got})) return Status();
    afterChunk();
  }
}

template <typename Decoder>
Status feedFile(InputFile* file, Decoder* decoder) {
  return feedFile(file, decoder, [] {});
}

// Feeds the whole of `file` to `reader`, handing its printed form to
// `sink` after each chunk, until the reader refuses a chunk.
template <typename Sink>
Status feedDrained(InputFile* file, CompactJsonReader* reader, const Sink& sink) {
  return feedFile(file, reader, [reader, &sink] { reader->drain(sink); });
}

// Decodes the whole of `file`, read from where it stands, as readJson().
Status decodeFile(InputFile* file, const std::string& path, examScores* table) {
  JsonTableDecoder decoder;
  Status status = feedFile(file, &decoder);
  if (!status.ok()) return status;
  return decoder.finish(path, table);
}

}  // namespace

Status readJson(const std::string& path, examScores* table) {
  *table = examScores();
  InputFile file;
  Status status = file.open(path);
  if (!status.ok()) return status;
  return decodeFile(&file, path, table);
}

namespace {

// The printed form of the whole of `file`, from where it stands, through
// the general decoder.
Status decodePrinted(InputFile* file, const std::string& path, std::string* printed) {
  examScores table;
  Status status = decodeFile(file, path, &table);
  if (!status.ok()) return status;
  *printed = printedForm(table);
  return Status();
}

// The printed form of the JSON text of `file`, opened at `path`, as
// readJsonPrinted() gives it.
Status readPrinted(InputFile* file, const std::string& path, std::string* printed) {
  // A regular file is most likely the tool's own compact form: print it
  // straight from the text, and only if that refuses it, read it again in
  // full into a table.
  std::size_t size = 0;
  if (file->regularFileSize(&size)) {
    CompactJsonReader compact(size);
    Status status = feedFile(file, &compact);
    if (!status.ok()) return status;
    if (compact.finish(printed)) return Status();
    status = file->rewind();
    if (!status.ok()) return status;
  }
  return decodePrinted(file, path, printed);
}

// Appends `lead` and the printed form of `file`, from its start, known to
// be in the compact form, a chunk at a time as it is read.
Status appendAsRead(InputFile* file, const std::string& path, std::string_view lead,
                    OutputFile* out) {
  out->append(lead);
  CompactJsonReader reader;
  const auto print = [out](std::string_view piece) { out->append(piece); };
  Status status = feedDrained(file, &reader, print);
  if (status.ok() && !reader.finish(nullptr))
    status = Status::Error("read " + path + ": File changed while it was read");
  if (!status.ok()) {
    out->append('\n');  // the error then has a line of its own
    return status;
  }
  reader.drain(print);
  return Status();
}

}  // namespace

Status readJsonPrinted(const std::string& path, std::string* printed, const WrittenRange* written) {
  printed->clear();
  InputFile file;
  Status status = file.openToReadBack(path, written);
  if (!status.ok()) return status;
  return readPrinted(&file, path, printed);
}

Status appendJsonPrinted(const std::string& path, std::string_view lead, std::size_t holdLimit,
                         OutputFile* out, const WrittenRange* written) {
  InputFile file;
  Status status = file.openToReadBack(path, written);
  if (!status.ok()) return status;
  std::string printed;
  std::size_t size = 0;
  if (!file.regularFileSize(&size) || size <= holdLimit) {
    status = readPrinted(&file, path, &printed);
  } else {
    // Too long to hold: read through once to know it whole, then again to
    // print it as it is read.
    CompactJsonReader check;
    status = feedDrained(&file, &check, [](std::string_view) {});
    if (status.ok()) status = file.rewind();
    if (!status.ok()) return status;
    if (check.finish(nullptr)) return appendAsRead(&file, path, lead, out);
    status = decodePrinted(&file, path, &printed);
  }
  if (!status.ok()) return status;
  out->append(lead);
  out->append(printed);
  return Status();
}

Status writeJson(const examScores& es, const std::string& path, WrittenRange* written) {
  OutputFile out;
  Status status = out.create(path, 0644);
  if (!status.ok()) return status;
  out.append('{');
  for (std::size_t i = 0; i < es.size(); ++i) {
    const examScores::Entry entry = es[i];
    // Names hold only letters, digits and underscores: no byte needs an
    // escape, so they are written as they stand.
    if (entry.name.size() + entry.scores.size * kMaxScoreChars <= kShortMember) {
      // The usual member, built in place at once.
      char* const start = out.reserve(kShortMember + kMemberPunctuation);
      char* p = start;
      if (i > 0) *p++ = ',';
      *p++ = '"';
      if (entry.name.size() <= kShortCopy)
        copyShort(p, entry.name.data(), entry.name.size());
      else
        std::memcpy(p, entry.name.data(), entry.name.size());
      p += entry.name.size();
      std::memcpy(p, "\":[", 3);
      p = writeScores(entry.scores.data, entry.scores.size, ',', p + 3);
      *p++ = ']';
      out.keep(static_cast<std::size_t>(p - start));
      continue;
    }
    if (i > 0) out.append(',');
    out.append('"');
    out.append(entry.name);
    out.append("\":[");
    appendScores(entry.scores, ',', &out);
    out.append(']');
  }
  out.append('}');
  status = out.finish();
  if (status.ok() && written != nullptr) *written = out.written();
  return status;
}
