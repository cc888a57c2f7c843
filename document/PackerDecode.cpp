#include "document/PackerDecode.h"

#include <algorithm>
#include <cstring>
#include <new>

#define ZLIB_CONST
#include <zlib.h>

#include "document/Container.h"
#include "document/Limits.h"
#include "platform/Memory.h"

namespace qoru {
namespace {

// A new block of size bytes holding the stored data, or null when the
// allocation fails.
void* CopyStored(const unsigned char* data, std::uint32_t size) {
  void* block = ifzvk::sys::AllocHeap(size);
  if (block != nullptr) std::memcpy(block, data, size);
  return block;
}

// What one record of the wanted name says about the lookup.
enum class Verdict { Decides, PassedOver };

// Decodes a record of the wanted name that starts budget bytes before the end
// of the copy; its header is known to lie inside.
Verdict DecodeRecord(const unsigned char* record, std::size_t budget, const ifzvk::RecordFields& fields, bool whole,
                     std::uint32_t wanted, void** dataOut, DecodeStatus* status) {
  using Step = ifzvk::RecordPlan::Step;
  const ifzvk::RecordPlan plan = ifzvk::PlanRecord(fields, whole, wanted, budget - kPacHeaderSize);
  const unsigned char* data = record + kPacHeaderSize;
  switch (plan.step) {
    case Step::PassOver: return Verdict::PassedOver;
    case Step::Decided: *status = plan.status; break;
    case Step::Copy:
      if (plan.keep > 0) *dataOut = CopyStored(data, plan.keep);
      *status = plan.keep == 0 || *dataOut != nullptr ? DecodeStatus::Decoded : DecodeStatus::NoMemory;
      break;
    case Step::Inflate: ifzvk::InflateFirst(data, plan.input, plan.keep, plan.limit, dataOut, status); break;
  }
  return Verdict::Decides;
}

// The walk of the records: the first record of the name that decides the
// lookup, its header in *header. See CPackerDecode::Decode.
DecodeStatus Walk(const CFileRead& file, const char* name, bool whole, std::uint32_t wanted, PacHeader* header,
                  void** dataOut) {
  const unsigned char* copy = file.Data();
  std::size_t position = 0;
  // The walk's budget: the bytes from the position to the end of the copy.
  // Held unsigned and only ever reduced by less than itself, so it cannot wrap.
  std::size_t budget = file.Size() > 0 ? static_cast<std::size_t>(file.Size()) : 0;

  while (budget > 0) {
    if (budget < kPacHeaderSize) return DecodeStatus::Broken;
    const unsigned char* record = copy + position;
    if (std::memcmp(record, kPacMagic, sizeof kPacMagic) != 0) return DecodeStatus::Broken;
    std::memcpy(header, record, kPacHeaderSize);
    const ifzvk::RecordFields fields = ifzvk::ReadRecordFields(record);

    DecodeStatus status = DecodeStatus::Missing;
    if (ifzvk::RecordNameMatches(*header, name) &&
        DecodeRecord(record, budget, fields, whole, wanted, dataOut, &status) == Verdict::Decides)
      return status;

    if (fields.recordSize <= 0) return DecodeStatus::Broken;
    const auto step = static_cast<std::size_t>(fields.recordSize);
    if (step == budget) return DecodeStatus::Missing;  // that was the last record
    if (step > budget) return DecodeStatus::Broken;
    position += step;
    budget -= step;
  }
  return DecodeStatus::Missing;
}

bool LookUp(const CFileRead& file, const char* name, bool whole, std::uint32_t wanted, PacHeader* headerOut,
            void** dataOut, DecodeStatus* statusOut) {
  DecodeStatus ignored;
  DecodeStatus& status = statusOut != nullptr ? *statusOut : ignored;
  status = DecodeStatus::Missing;
  if (dataOut == nullptr) return false;
  *dataOut = nullptr;
  if (name == nullptr) return false;
  PacHeader header;
  status = Walk(file, name, whole, wanted, &header, dataOut);
  if (status != DecodeStatus::Decoded) return false;
  if (headerOut != nullptr) std::memcpy(headerOut, &header, kPacHeaderSize);
  return true;
}

// Where a stream's output goes: its first `wanted` bytes into a block that
// grows as they arrive (doubling, never past wanted bytes), everything after
// them into a scratch block that each room overwrites, and nothing past
// `limit` bytes in all.
class COutputSink {
 public:
  COutputSink(std::uint32_t wanted, std::uint32_t limit) : wanted_(wanted), limit_(limit) {}
  ~COutputSink() {
    ifzvk::sys::FreeHeap(kept_);
    ifzvk::sys::FreeHeap(scratch_);
  }
  COutputSink(const COutputSink&) = delete;
  COutputSink& operator=(const COutputSink&) = delete;

  // Gives the stream, whose output room is used up, its next room. False
  // when a block cannot be had.
  bool NextRoom(z_stream& stream) {
    // total_out counts only output that went into rooms given here, which
    // never reach past limit_: it fits in 32 bits.
    const auto produced = static_cast<std::uint32_t>(stream.total_out);
    if (produced < wanted_) {
      if (produced == capacity_ && !Grow()) return false;
      stream.next_out = kept_ + produced;
      stream.avail_out = capacity_ - produced;
      return true;
    }
    const std::uint32_t left = limit_ - produced;
    if (left == 0) {
      // No room: the stream may still end, its trailer needs none.
      stream.next_out = &noRoom_;
      stream.avail_out = 0;
      return true;
    }
    if (scratch_ == nullptr) scratch_ = static_cast<unsigned char*>(ifzvk::sys::AllocHeap(ifzvk::limits::kInflateScratchBytes));
    if (scratch_ == nullptr) return false;
    stream.next_out = scratch_;
    stream.avail_out = left < ifzvk::limits::kInflateScratchBytes ? left : ifzvk::limits::kInflateScratchBytes;
    return true;
  }

  // The block of the first wanted bytes, once they have all arrived; null
  // when wanted is 0. The caller owns it.
  void* ReleaseKept() {
    void* block = kept_;
    kept_ = nullptr;
    return block;
  }

 private:
  // The kept block is full: it grows to twice its size, but no larger than
  // wanted_, keeping its bytes.
  bool Grow() {
    const std::uint32_t size = capacity_ == 0   ? std::min(wanted_, ifzvk::limits::kInflateFirstBlockBytes)
                               : capacity_ > wanted_ / 2 ? wanted_
                                                         : capacity_ * 2;
    auto* grown = static_cast<unsigned char*>(ifzvk::sys::ReallocHeap(kept_, size));
    if (grown == nullptr) return false;
    kept_ = grown;
    capacity_ = size;
    return true;
  }

  const std::uint32_t wanted_;
  const std::uint32_t limit_;
  unsigned char* kept_ = nullptr;
  std::uint32_t capacity_ = 0;
  unsigned char* scratch_ = nullptr;
  unsigned char noRoom_ = 0;
};

}  // namespace

CFileRead::~CFileRead() { Close(); }

void CFileRead::Close() {
  if (data_ != nullptr) {
    ifzvk::sys::FreeHeap(data_);
    data_ = nullptr;
  }
  size_ = 0;
}

bool CFileRead::OpenMemory(const void* source, std::int32_t size) {
  Close();
  if (size < 0) return false;
  if (size == 0) return true;
  if (source == nullptr) return false;
  data_ = static_cast<unsigned char*>(ifzvk::sys::AllocHeap(static_cast<std::size_t>(size)));
  if (data_ == nullptr) return false;
  std::memcpy(data_, source, static_cast<std::size_t>(size));
  size_ = size;
  return true;
}

bool CPackerDecode::OpenMemory(const void* source, std::int32_t size) { return file_.OpenMemory(source, size); }

bool CPackerDecode::Decode(const char* name, PacHeader* headerOut, void** dataOut) const {
  return LookUp(file_, name, true, 0, headerOut, dataOut, nullptr);
}

bool CPackerDecode::DecodeFirst(const char* name, std::uint32_t wanted, PacHeader* headerOut, void** dataOut,
                                DecodeStatus* status) const {
  return LookUp(file_, name, false, wanted, headerOut, dataOut, status);
}

struct CInflater::Stream {
  Stream(std::uint32_t wantedBytes, std::uint32_t limit) : sink(wantedBytes, limit), wanted(wantedBytes) {}
  z_stream zlib{};
  COutputSink sink;
  std::uint32_t wanted;
  bool started = false;
};

CInflater::CInflater(std::uint32_t wanted, std::uint32_t limit) : stream_(nullptr) {
  if (wanted > limit) {
    state_ = State::Broken;
    return;
  }
  stream_ = new (std::nothrow) Stream(wanted, limit);
  if (stream_ == nullptr) {
    state_ = State::NoMemory;
    return;
  }
  z_stream& zlib = stream_->zlib;
  zlib.zalloc = Z_NULL;
  zlib.zfree = Z_NULL;
  zlib.opaque = Z_NULL;
  zlib.next_in = Z_NULL;
  zlib.avail_in = 0;
  const int started = inflateInit(&zlib);
  stream_->started = started == Z_OK;
  if (started != Z_OK) state_ = started == Z_MEM_ERROR ? State::NoMemory : State::Broken;
}

CInflater::~CInflater() {
  if (stream_ != nullptr && stream_->started) inflateEnd(&stream_->zlib);
  delete stream_;
}

// Inflates until the stream ends or wants more input. Z_OK always comes with
// progress through the finite input or the bounded output, so the loop ends;
// a call that can make no progress (Z_BUF_ERROR) needs input when all given
// has been taken, and otherwise wants more room than the limit leaves.
CInflater::State CInflater::Feed(const unsigned char* input, std::size_t count) {
  if (state_ != State::Going) return state_;
  z_stream& zlib = stream_->zlib;
  zlib.next_in = input;
  // zlib counts its input in 32 bits: a larger piece goes in turns.
  constexpr std::size_t kTurn = 0x40000000;
  std::size_t rest = count;
  for (;;) {
    if (zlib.avail_in == 0 && rest > 0) {
      zlib.avail_in = static_cast<uInt>(std::min(rest, kTurn));
      rest -= zlib.avail_in;
    }
    if (zlib.avail_out == 0 && !stream_->sink.NextRoom(zlib)) return state_ = State::NoMemory;
    const int status = inflate(&zlib, Z_NO_FLUSH);
    if (status == Z_STREAM_END)
      return state_ = zlib.total_out >= stream_->wanted ? State::Decoded : State::Broken;
    if (status == Z_MEM_ERROR) return state_ = State::NoMemory;
    const bool inputTaken = zlib.avail_in == 0 && rest == 0;
    if (status == Z_BUF_ERROR) return inputTaken ? State::Going : (state_ = State::Broken);
    if (status != Z_OK) return state_ = State::Broken;
    if (inputTaken && zlib.avail_out > 0) return State::Going;
  }
}

CInflater::State CInflater::Finish() {
  if (state_ == State::Going) state_ = State::Broken;
  return state_;
}

void* CInflater::ReleaseKept() { return state_ == State::Decoded ? stream_->sink.ReleaseKept() : nullptr; }

}  // namespace qoru

namespace ifzvk {

RecordFields ReadRecordFields(const unsigned char* record) {
  return RecordFields{ReadInt32LE(record + qoru::kPacRecordSizeOffset), ReadUInt32LE(record + qoru::kPacMethodOffset),
                      ReadUInt32LE(record + qoru::kPacPackedSizeOffset),
                      ReadUInt32LE(record + qoru::kPacUnpackedSizeOffset)};
}

bool RecordNameMatches(const PacHeader& header, const char* wanted) {
  const void* nul = std::memchr(header.name, '\0', qoru::kPacNameField);
  if (nul == nullptr) return false;
  const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(nul) - header.name);
  // Walk the wanted name no further than the record's name and its NUL.
  for (std::size_t i = 0; i < length; ++i) {
    if (wanted[i] != header.name[i]) return false;
  }
  return wanted[length] == '\0';
}

RecordPlan PlanRecord(const RecordFields& fields, bool whole, std::uint32_t wanted, std::uint64_t dataBudget) {
  using qoru::DecodeStatus;
  using Step = RecordPlan::Step;
  // No data: found, whatever the method says; but it has no first bytes to
  // give, not even none of them.
  if (fields.unpackedSize == 0) return {Step::Decided, whole ? DecodeStatus::Decoded : DecodeStatus::Broken, 0, 0, 0};
  if (fields.method != qoru::kMethodStored && fields.method != qoru::kMethodDeflate)
    return {Step::PassOver, DecodeStatus::Missing, 0, 0, 0};
  const RecordPlan broken{Step::Decided, DecodeStatus::Broken, 0, 0, 0};
  const std::uint32_t keep = whole ? fields.unpackedSize : wanted;
  if (keep > fields.unpackedSize) return broken;  // the data cannot hold them
  if (fields.method == qoru::kMethodStored)
    return fields.unpackedSize > dataBudget ? broken : RecordPlan{Step::Copy, DecodeStatus::Decoded, keep, keep, 0};
  if (fields.packedSize > dataBudget) return broken;
  return {Step::Inflate, DecodeStatus::Decoded, keep, fields.packedSize, fields.unpackedSize};
}

bool InflateFirst(const void* source, std::uint32_t sourceLength, std::uint32_t wanted, std::uint32_t limit,
                  void** blockOut, qoru::DecodeStatus* statusOut) {
  qoru::DecodeStatus ignored;
  qoru::DecodeStatus& status = statusOut != nullptr ? *statusOut : ignored;
  status = qoru::DecodeStatus::Broken;
  if (blockOut == nullptr) return false;
  *blockOut = nullptr;
  if (source == nullptr && sourceLength > 0) return false;
  qoru::CInflater inflater(wanted, limit);
  inflater.Feed(static_cast<const unsigned char*>(source), sourceLength);
  switch (inflater.Finish()) {
    case qoru::CInflater::State::Decoded:
      status = qoru::DecodeStatus::Decoded;
      *blockOut = inflater.ReleaseKept();
      return true;
    case qoru::CInflater::State::NoMemory: status = qoru::DecodeStatus::NoMemory; return false;
    default: return false;
  }
}

}  // namespace ifzvk
