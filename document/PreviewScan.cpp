// The preview lookup as a sequence of steps over a document's bytes: the
// header, the XML section, each record's header, the preview's data, and
// last the byte where the bin section ends, which tells a whole document from
// a cut one. Each step says which bytes it needs; a driver hands them over,
// and bytes no step needs are dropped. Every check and every verdict is the
// whole-block lookup's (Preview.cpp), made on the same numbers.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "document/Container.h"
#include "document/Description.h"
#include "document/Limits.h"
#include "document/PackerDecode.h"
#include "document/Source.h"
#include "platform/ClassicCharacters.h"
#include "platform/Memory.h"

namespace qoru {

using ifzvk::kBinSizeOffset;
using ifzvk::kDocumentHeaderSize;
using ifzvk::kXmlSizeOffset;
using ifzvk::PreviewProblem;

namespace {

enum class Step { Header, Xml, RecordHeader, Data, Tail, Done };

// Where the XML section's bytes go: a block that grows as they arrive.
// TinyXML's share of memory is bounded by the section's limit, which is
// checked before a byte is kept.
using Bytes = std::vector<unsigned char>;

// The data of the preview's record: stored bytes copied into a block that
// grows as they arrive, or a stream inflated as it arrives.
class CRecordData {
 public:
  explicit CRecordData(const ifzvk::RecordPlan& plan) : plan_(plan) {
    if (plan.step == ifzvk::RecordPlan::Step::Inflate) inflater_.reset(new CInflater(plan.keep, plan.limit));
  }
  ~CRecordData() { ifzvk::sys::FreeHeap(kept_); }
  CRecordData(const CRecordData&) = delete;
  CRecordData& operator=(const CRecordData&) = delete;

  std::uint32_t Missing() const { return plan_.input - taken_; }

  // Takes at most Missing() bytes: Going, or how the data ended.
  CInflater::State Take(const unsigned char* bytes, std::uint32_t count) {
    taken_ += count;
    if (inflater_ != nullptr) {
      const CInflater::State state = inflater_->Feed(bytes, count);
      return state == CInflater::State::Going && taken_ == plan_.input ? inflater_->Finish() : state;
    }
    if (!Keep(bytes, count)) return CInflater::State::NoMemory;
    return taken_ == plan_.input ? CInflater::State::Decoded : CInflater::State::Going;
  }

  // The block of the kept bytes, once decoded; the caller owns it.
  void* Release() {
    if (inflater_ != nullptr) return inflater_->ReleaseKept();
    void* block = kept_;
    kept_ = nullptr;
    return block;
  }

 private:
  // Appends stored bytes, the block doubling as they come but never beyond
  // the bytes the preview takes.
  bool Keep(const unsigned char* bytes, std::uint32_t count) {
    if (count == 0) return true;
    const std::uint32_t held = taken_ - count;
    if (taken_ > capacity_) {
      std::uint32_t size = capacity_ == 0 ? std::min(plan_.keep, ifzvk::limits::kInflateFirstBlockBytes) : capacity_;
      while (size < taken_) size = size > plan_.keep / 2 ? plan_.keep : size * 2;
      auto* grown = static_cast<unsigned char*>(ifzvk::sys::ReallocHeap(kept_, size));
      if (grown == nullptr) return false;
      kept_ = grown;
      capacity_ = size;
    }
    std::memcpy(kept_ + held, bytes, count);
    return true;
  }

  const ifzvk::RecordPlan plan_;
  std::unique_ptr<CInflater> inflater_;
  unsigned char* kept_ = nullptr;
  std::uint32_t capacity_ = 0;
  std::uint32_t taken_ = 0;
};

}  // namespace

struct CPreviewScan::State {
  explicit State(const ifzvk::PreviewRequest& asked) : request(asked) {}

  const ifzvk::PreviewRequest request;
  Step step = Step::Header;
  std::uint64_t next = 0;     // the first byte still needed
  std::uint64_t reached = 0;  // one past the last byte the source has shown
  std::uint64_t appended = 0;  // bytes handed over with Append
  PreviewProblem problem = PreviewProblem::None;  // the verdict, once past the lookup proper

  unsigned char header[kDocumentHeaderSize];
  std::uint64_t sectionsEnd = 0;  // one past the bin section
  std::uint32_t xmlSize = 0;
  Bytes xml;
  ifzvk::StatedPreview stated;
  bool sizeStated = false;

  std::uint64_t recordStart = 0;
  std::uint64_t budget = 0;  // bytes from recordStart to the end of the bin section
  unsigned char record[kPacHeaderSize];
  std::size_t recordHeld = 0;
  std::unique_ptr<CRecordData> data;

  CImage32 preview;
};

namespace {

using State = CPreviewScan::State;

void Conclude(State& s, PreviewProblem problem) {
  s.problem = problem;
  s.data.reset();
  s.xml = Bytes();
  s.step = Step::Tail;
  // The verdict stands only if the document holds its sections whole; the
  // source has shown that once it has shown their last byte.
  if (s.reached >= s.sectionsEnd) {
    s.step = Step::Done;
  } else {
    s.next = std::max(s.next, s.sectionsEnd - 1);
  }
}

void Finish(State& s, PreviewProblem problem) {
  s.problem = problem;
  s.data.reset();
  s.xml = Bytes();
  s.step = Step::Done;
}

void StartRecord(State& s) {
  if (s.budget == 0) return Conclude(s, PreviewProblem::RecordMissing);
  if (s.budget < kPacHeaderSize) return Conclude(s, PreviewProblem::RecordBroken);
  s.step = Step::RecordHeader;
  s.next = s.recordStart + s.recordHeld;
}

// The preview's bytes are all there: the picture, sized only now.
void AcceptPreview(State& s, void* block) {
  if (s.stated.bytes == 0) {
    ifzvk::sys::FreeHeap(block);
    return Conclude(s, s.preview.Resize(s.stated.width, s.stated.height) ? PreviewProblem::None
                                                                          : PreviewProblem::OutOfMemory);
  }
  s.preview.AdoptPixels(s.stated.width, s.stated.height, static_cast<std::uint32_t*>(block));
  Conclude(s, PreviewProblem::None);
}

void EndData(State& s, CInflater::State ended) {
  switch (ended) {
    case CInflater::State::Going: return;
    case CInflater::State::Decoded: return AcceptPreview(s, s.data->Release());
    case CInflater::State::NoMemory: return Conclude(s, PreviewProblem::OutOfMemory);
    case CInflater::State::Broken: return Conclude(s, PreviewProblem::RecordBroken);
  }
}

// Moves on to the record recordSize bytes further, or ends the walk as the
// whole-block walk ends it. The next header may begin inside this one's
// bytes; those are kept, so no byte is asked for twice.
void StepPastRecord(State& s, std::int32_t recordSize) {
  if (recordSize <= 0) return Conclude(s, PreviewProblem::RecordBroken);
  const auto step = static_cast<std::uint64_t>(recordSize);
  if (step == s.budget) return Conclude(s, PreviewProblem::RecordMissing);  // that was the last record
  if (step > s.budget) return Conclude(s, PreviewProblem::RecordBroken);
  s.recordStart += step;
  s.budget -= step;
  s.recordHeld = 0;
  if (step < kPacHeaderSize) {
    s.recordHeld = kPacHeaderSize - static_cast<std::size_t>(step);
    std::memmove(s.record, s.record + step, s.recordHeld);
  }
  StartRecord(s);
}

void ExamineRecord(State& s) {
  if (std::memcmp(s.record, kPacMagic, sizeof kPacMagic) != 0) return Conclude(s, PreviewProblem::RecordBroken);
  PacHeader header;
  std::memcpy(&header, s.record, kPacHeaderSize);
  const ifzvk::RecordFields fields = ifzvk::ReadRecordFields(s.record);
  if (!ifzvk::RecordNameMatches(header, s.stated.bin.c_str())) return StepPastRecord(s, fields.recordSize);

  using PlanStep = ifzvk::RecordPlan::Step;
  const ifzvk::RecordPlan plan = ifzvk::PlanRecord(fields, false, s.stated.bytes, s.budget - kPacHeaderSize);
  switch (plan.step) {
    case PlanStep::PassOver: return StepPastRecord(s, fields.recordSize);
    case PlanStep::Decided: return Conclude(s, ifzvk::ProblemOfDecodeStatus(plan.status));
    case PlanStep::Copy:
    case PlanStep::Inflate: break;
  }
  s.data.reset(new CRecordData(plan));
  s.step = Step::Data;
  s.next = s.recordStart + kPacHeaderSize;
  // Nothing to read: an empty stream is cut short, no stored bytes are kept.
  if (plan.input == 0) EndData(s, s.data->Take(nullptr, 0));
}

// The description is read in the "C" character classes, as the whole-block
// lookup reads it; no record is looked at before the stated size has passed
// the host's limit.
void ExamineXml(State& s) {
  const ifzvk::sys::CClassicCharacters classic;
  const PreviewProblem problem = ifzvk::ReadDescription(s.xml.data(), s.xml.size(), s.stated);
  s.xml = Bytes();
  if (problem != PreviewProblem::None) return Conclude(s, problem);
  s.sizeStated = true;
  // What the host's picture would take: a strip is one pixel wide.
  const auto width = static_cast<std::uint64_t>(std::max(s.stated.width, 1));
  const auto height = static_cast<std::uint64_t>(std::max(s.stated.height, 1));
  if (width * height * 4 > s.request.maxPreviewBytes) return Conclude(s, PreviewProblem::OverHostLimit);
  if (s.request.acceptSize != nullptr &&
      !s.request.acceptSize(s.request.host, ifzvk::StatedSize{s.stated.width, s.stated.height}))
    return Conclude(s, PreviewProblem::OverHostLimit);
  if (s.request.statedSizeOnly) return Conclude(s, PreviewProblem::None);
  s.recordStart = kDocumentHeaderSize + s.xmlSize;
  StartRecord(s);
}

void ExamineHeader(State& s) {
  const std::int32_t xmlSize = ifzvk::ReadInt32LE(s.header + kXmlSizeOffset);
  const std::int32_t binSize = ifzvk::ReadInt32LE(s.header + kBinSizeOffset);
  if (xmlSize < 0 || binSize < 0) return Finish(s, PreviewProblem::BadLayout);
  s.xmlSize = static_cast<std::uint32_t>(xmlSize);
  s.budget = static_cast<std::uint32_t>(binSize);
  s.sectionsEnd = kDocumentHeaderSize + std::uint64_t{s.xmlSize} + s.budget;
  // A section over the limit is refused unread.
  if (s.xmlSize > ifzvk::limits::kMaxXmlBytes) return Conclude(s, PreviewProblem::XmlRejected);
  s.step = Step::Xml;
  if (s.xmlSize == 0) ExamineXml(s);
}

// Takes what the current step needs from count bytes that start at s.next
// and answers how many it took; each step moves s.next on.
std::size_t TakeBytes(State& s, const unsigned char* bytes, std::size_t count) {
  switch (s.step) {
    case Step::Header: {
      const auto held = static_cast<std::size_t>(s.next);
      const std::size_t take = std::min(count, kDocumentHeaderSize - held);
      std::memcpy(s.header + held, bytes, take);
      s.next += take;
      // The magic decides as soon as each of its bytes arrives.
      bool magic = true;
      for (std::size_t i = held; i < held + take && i < sizeof ifzvk::kDocumentMagic; ++i)
        magic = magic && s.header[i] == ifzvk::kDocumentMagic[i];
      if (!magic) {
        Finish(s, PreviewProblem::NotADocument);
      } else if (s.next == kDocumentHeaderSize) {
        ExamineHeader(s);
      }
      return take;
    }
    case Step::Xml: {
      const std::size_t take = std::min<std::size_t>(count, s.xmlSize - s.xml.size());
      s.xml.insert(s.xml.end(), bytes, bytes + take);
      s.next += take;
      if (s.xml.size() == s.xmlSize) ExamineXml(s);
      return take;
    }
    case Step::RecordHeader: {
      const std::size_t take = std::min(count, kPacHeaderSize - s.recordHeld);
      std::memcpy(s.record + s.recordHeld, bytes, take);
      s.recordHeld += take;
      s.next += take;
      if (s.recordHeld == kPacHeaderSize) ExamineRecord(s);
      return take;
    }
    case Step::Data: {
      const auto take = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, s.data->Missing()));
      s.next += take;
      EndData(s, s.data->Take(bytes, take));
      return take;
    }
    case Step::Tail:
      s.step = Step::Done;  // the last byte of the sections is there
      return count;
    case Step::Done: break;
  }
  return count;
}

}  // namespace

CPreviewScan::CPreviewScan(const ifzvk::PreviewRequest& request) : state_(new State(request)) {}

CPreviewScan::~CPreviewScan() = default;

std::uint64_t CPreviewScan::NextOffset() const { return state_->next; }

std::size_t CPreviewScan::NextCount() const {
  const State& s = *state_;
  std::uint64_t count = 0;
  switch (s.step) {
    case Step::Header: count = kDocumentHeaderSize - s.next; break;
    case Step::Xml: count = s.xmlSize - s.xml.size(); break;
    case Step::RecordHeader: count = kPacHeaderSize - s.recordHeld; break;
    case Step::Data: count = s.data->Missing(); break;
    case Step::Tail: count = 1; break;
    case Step::Done: break;
  }
  return static_cast<std::size_t>(std::min<std::uint64_t>(count, SIZE_MAX));
}

std::uint64_t CPreviewScan::UsefulCount() const {
  const State& s = *state_;
  switch (s.step) {
    case Step::Header: return kDocumentHeaderSize - s.next;
    case Step::Done: return 0;
    default: return s.sectionsEnd - s.next;
  }
}

void CPreviewScan::Give(std::uint64_t offset, const unsigned char* bytes, std::size_t count) noexcept {
  State& s = *state_;
  if (count == 0 || s.step == Step::Done) return;
  if (offset > s.next) return Fail();  // a driver that skipped bytes the scan needs
  s.reached = std::max(s.reached, offset + count);
  try {
    while (count > 0 && s.step != Step::Done) {
      if (offset + count <= s.next) return;  // all before what is still needed
      const auto before = static_cast<std::size_t>(s.next - offset);
      const std::size_t taken = TakeBytes(s, bytes + before, count - before);
      offset += before + taken;
      bytes += before + taken;
      count -= before + taken;
    }
  } catch (...) {  // a block could not be had: the XML section's, the parser's, the record's
    Conclude(s, PreviewProblem::OutOfMemory);
  }
}

void CPreviewScan::Append(const unsigned char* bytes, std::size_t count) noexcept {
  const std::uint64_t offset = state_->appended;
  state_->appended += count;
  Give(offset, bytes, count);
}

void CPreviewScan::End() noexcept {
  State& s = *state_;
  if (s.step == Step::Done) return;
  Finish(s, s.step == Step::Header ? PreviewProblem::NotADocument : PreviewProblem::BadLayout);
}

void CPreviewScan::Fail() noexcept {
  if (state_->step != Step::Done) Finish(*state_, PreviewProblem::ReadFailed);
}

bool CPreviewScan::Finished() const { return state_->step == Step::Done; }

ifzvk::PreviewProblem CPreviewScan::Problem() const { return state_->problem; }

ifzvk::StatedSize CPreviewScan::Stated() const {
  const State& s = *state_;
  return s.sizeStated ? ifzvk::StatedSize{s.stated.width, s.stated.height} : ifzvk::StatedSize{};
}

void CPreviewScan::TakePreview(CImage32& image) {
  CImage32& preview = state_->preview;
  image.AdoptPixels(preview.width, preview.height, preview.pixels);
  preview.pixels = nullptr;
}

}  // namespace qoru
