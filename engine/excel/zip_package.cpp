/*
 * Reads and writes ZIP packages. ZipReader wraps libzip over bytes the caller keeps, indexes entry
 * names once at open, and sends every whole read or stream through admit, which checks declared
 * sizes, the compression ratio and a running package total before anything is allocated. A stream
 * is a ZipFileSource that prefetch may wrap in a PrefetchSource, which reads ahead on a worker
 * thread through a bounded queue. PartMap keeps parts in insertion order with a name index.
 * readAllParts fills one from a ZipReader, and writeZip serializes one with libdeflate: every
 * local entry first, then the central directory, then the end record.
 */
#include "excel/zip_package.hpp"

#include "excel/limits.hpp"
#include "excel/texts.hpp"

#include <libdeflate.h>
#include <zip.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace telvo::excel::detail {

namespace {

using limits::kMaxEntries;
using limits::kMaxInput;

// Shared result for every limit breach, so callers see one error code whatever limit was hit.
Error tooLarge(std::string detail) { return makeError("xlsx-too-large", std::string(texts::kTooLarge), std::move(detail)); }

// Reads exactly the size admit accepted, counting down in left_, so the caller's view of the part
// can never grow past the checked size.
class ZipFileSource : public ByteSource {
 public:
  ZipFileSource(zip_file_t* f, std::uint64_t size) : f_(f), left_(size) {}
  // The source owns the libzip file handle that stream hands it and closes it here.
  ~ZipFileSource() override {
    if (f_) zip_fclose(f_);
  }
  std::uint64_t remaining() const override { return left_; }
  std::size_t read(char* dst, std::size_t n) override {
    if (left_ == 0) return 0;
    // Clamps each request to what is left: with left_ = 100 and n = 4096, only 100 bytes are asked
    // of libzip.
    if (n > left_) n = static_cast<std::size_t>(left_);
    const auto got = zip_fread(f_, dst, n);
    if (got < 0) throw std::runtime_error("zip read failed");
    left_ -= static_cast<std::uint64_t>(got);
    // A zero read while bytes are still owed means a truncated or damaged entry, not the end of
    // the part.
    if (got == 0 && left_ != 0) throw std::runtime_error("zip part shorter than declared");
    return static_cast<std::size_t>(got);
  }

 private:
  zip_file_t* f_;
  std::uint64_t left_;
};

// Reads the inner source on its own thread, a few chunks ahead, so that
// inflating and parsing run on two cores.
class PrefetchSource : public ByteSource {
 public:
  // The thread is started in the constructor body, after every member it touches (mutex, queue,
  // flags) has been constructed.
  PrefetchSource(std::unique_ptr<ByteSource> inner, std::size_t chunk) : inner_(std::move(inner)), chunk_(chunk) {
    thread_ = std::thread([this] { run(); });
  }
  // Setting stop_ under the lock and waking all waiters frees a worker blocked on a full queue.
  // join then also waits out any inner read already in progress.
  ~PrefetchSource() override {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  // Drains the current chunk before taking the next one from the queue. It returns fewer than n
  // bytes only once the worker has finished and the queue is empty. A worker error is thrown only
  // after every chunk queued before it has been handed out.
  std::size_t read(char* dst, std::size_t n) override {
    std::size_t done = 0;
    while (done < n) {
      if (cur_pos_ < cur_.size()) {
        const auto k = std::min(n - done, cur_.size() - cur_pos_);
        std::memcpy(dst + done, cur_.data() + cur_pos_, k);
        cur_pos_ += k;
        done += k;
        continue;
      }
      std::unique_lock lock(m_);
      cv_.wait(lock, [&] { return !queue_.empty() || finished_; });
      if (queue_.empty()) {
        if (!error_.empty()) throw std::runtime_error(error_);
        break;
      }
      cur_ = std::move(queue_.front());
      queue_.pop_front();
      cur_pos_ = 0;
      lock.unlock();
      // Wakes the worker, which may be waiting for room in the queue.
      cv_.notify_all();
    }
    return done;
  }

 private:
  // Producer loop. Each chunk gets a fresh buffer trimmed to what was read, and at most three
  // chunks wait in the queue. Any exception from the inner source is kept as text, and finished_
  // is set on every exit path, so read never waits forever.
  void run() {
    try {
      for (;;) {
        std::string buf(chunk_, '\0');
        const auto got = inner_->read(buf.data(), buf.size());
        buf.resize(got);
        std::unique_lock lock(m_);
        // An empty read ends the loop before pushing, so the queue never holds an empty chunk.
        if (got == 0 || stop_) break;
        cv_.wait(lock, [&] { return queue_.size() < 3 || stop_; });
        if (stop_) break;
        queue_.push_back(std::move(buf));
        lock.unlock();
        cv_.notify_all();
      }
    } catch (const std::exception& e) {
      std::lock_guard lock(m_);
      error_ = e.what();
    }
    {
      std::lock_guard lock(m_);
      finished_ = true;
    }
    cv_.notify_all();
  }

  std::unique_ptr<ByteSource> inner_;
  std::size_t chunk_;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
  std::string cur_;
  std::size_t cur_pos_ = 0;
  bool stop_ = false, finished_ = false;
  std::string error_;
};

}  // namespace

// Keeps the libzip handle out of the header. zip_discard closes the archive without writing
// anything back.
struct ZipReader::Impl {
  zip_t* zip = nullptr;
  ~Impl() {
    if (zip) zip_discard(zip);
  }
};

ZipReader::~ZipReader() = default;

// The buffer source is created without ownership of the bytes. If zip_open_from_source fails, the
// source must be freed here; once it succeeds, the archive owns it.
Expected<std::unique_ptr<ZipReader>> ZipReader::open(std::string_view bytes, ZipLimits limits) {
  if (bytes.size() > kMaxInput) return tooLarge("input over 2 GiB");
  if (bytes.size() < 22) return makeError("xlsx-not-zip", std::string(texts::kNotXlsx), "shorter than an empty archive");
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (!src) return makeError("xlsx-not-zip", std::string(texts::kNotXlsx), "zip_source_buffer_create failed");
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (!z) {
    zip_source_free(src);
    std::string detail = zip_error_strerror(&err);
    zip_error_fini(&err);
    return makeError("xlsx-not-zip", std::string(texts::kNotXlsx), detail);
  }
  std::unique_ptr<ZipReader> r(new ZipReader());
  r->impl_ = std::make_unique<Impl>();
  r->impl_->zip = z;
  r->limits_ = limits;
  const auto n = zip_get_num_entries(z, 0);
  // Returning an error here destroys r, whose Impl discards the archive.
  if (n < 0 || static_cast<std::uint64_t>(n) > kMaxEntries) return tooLarge("too many entries");
  // Entries without a name are skipped. For a duplicate name, index_ keeps the first entry, while
  // names_ lists both.
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
    if (!name) continue;
    r->names_.emplace_back(name);
    r->index_.emplace(name, static_cast<std::uint64_t>(i));
  }
  return r;
}

// Checks one entry against a size limit, the ratio limit and the running total, then records its
// size. Only parts over 1 MiB get the ratio check. For example, if maxRatio were 100, a 50 MiB
// part stored in 100 KiB gives 512 and is refused.
Status ZipReader::admit(std::uint64_t index, std::uint64_t limit, std::uint64_t& size) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(impl_->zip, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE)) {
    return makeError("xlsx-damaged", std::string(texts::kDamaged) + names_[index], "zip_stat failed");
  }
  // Declared sizes are checked before anything is allocated; libzip then
  // refuses to inflate more than the declared size.
  if (st.size > limit) return tooLarge(names_[index] + ": part over the size limit");
  if (st.size > (1u << 20) && st.size / std::max<std::uint64_t>(st.comp_size, 1) > limits_.maxRatio) {
    return tooLarge(names_[index] + ": compression ratio over the limit");
  }
  // total_ grows on each successful admit, so reading or streaming the same part twice counts it
  // twice against maxTotal.
  if (total_ + st.size > limits_.maxTotal) return tooLarge("package over the total size limit");
  total_ += st.size;
  size = st.size;
  return {};
}

// Allocates the declared size and fills it with repeated zip_fread calls. A zero or negative read
// stops the loop, and any shortfall is reported as a damaged part.
Expected<std::string> ZipReader::readChecked(std::string_view name) {
  auto it = index_.find(std::string(name));
  if (it == index_.end()) return makeError("xlsx-missing", std::string(texts::kDamaged) + std::string(name), "missing part");
  std::uint64_t size = 0;
  if (auto s = admit(it->second, limits_.maxPart, size); !s) return s.error();
  zip_file_t* f = zip_fopen_index(impl_->zip, it->second, 0);
  if (!f) return makeError("xlsx-damaged", std::string(texts::kDamaged) + std::string(name), "zip_fopen failed");
  std::string data(static_cast<std::size_t>(size), '\0');
  std::uint64_t got = 0;
  while (got < size) {
    const auto k = zip_fread(f, data.data() + got, size - got);
    if (k <= 0) break;
    got += static_cast<std::uint64_t>(k);
  }
  zip_fclose(f);
  if (got != size) return makeError("xlsx-damaged", std::string(texts::kDamaged) + std::string(name), "short or damaged part");
  return data;
}

// Every error, whether over a limit or damaged, collapses to nothing here.
std::optional<std::string> ZipReader::read(std::string_view name) {
  if (!has(name)) return std::nullopt;
  auto r = readChecked(name);
  if (!r) return std::nullopt;
  return std::move(r.value());
}

// This bypasses admit, so asking for a size never counts toward the package total.
std::uint64_t ZipReader::declaredSize(std::string_view name) const {
  auto it = index_.find(std::string(name));
  if (it == index_.end()) return 0;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(impl_->zip, it->second, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return 0;
  return st.size;
}

// Uses the separate maxStreamedPart limit, since a stream is read in chunks rather than held
// whole.
Expected<std::unique_ptr<ByteSource>> ZipReader::stream(std::string_view name) {
  auto it = index_.find(std::string(name));
  if (it == index_.end()) return makeError("xlsx-missing", std::string(texts::kDamaged) + std::string(name), "missing part");
  std::uint64_t size = 0;
  if (auto s = admit(it->second, limits_.maxStreamedPart, size); !s) return s.error();
  zip_file_t* f = zip_fopen_index(impl_->zip, it->second, 0);
  if (!f) return makeError("xlsx-damaged", std::string(texts::kDamaged) + std::string(name), "zip_fopen failed");
  // Ownership of the libzip file handle passes to the ZipFileSource.
  return std::unique_ptr<ByteSource>(std::make_unique<ZipFileSource>(f, size));
}

// The returned pointer stays valid while other parts are appended, because push_back on a deque
// does not move existing elements.
const std::string* PartMap::get(std::string_view name) const {
  auto it = index_.find(std::string(name));
  return it == index_.end() ? nullptr : &parts_[it->second].second;
}

std::string* PartMap::getMutable(std::string_view name) {
  auto it = index_.find(std::string(name));
  return it == index_.end() ? nullptr : &parts_[it->second].second;
}

// Replacing keeps a part's place in the write order. A new name goes to the end.
void PartMap::set(std::string_view name, std::string data) {
  auto it = index_.find(std::string(name));
  if (it != index_.end()) {
    parts_[it->second].second = std::move(data);
    return;
  }
  index_.emplace(std::string(name), parts_.size());
  parts_.emplace_back(std::string(name), std::move(data));
}

// Directory entries are left out. The first part that fails aborts the whole read.
Expected<PartMap> readAllParts(std::string_view bytes) {
  auto zr = ZipReader::open(bytes);
  if (!zr) return zr.error();
  PartMap map;
  for (const auto& name : zr.value()->names()) {
    if (!name.empty() && name.back() == '/') continue;  // folder entries
    auto data = zr.value()->readChecked(name);
    if (!data) return data.error();
    map.set(name, std::move(data.value()));
  }
  return map;
}

namespace {

// Little-endian, as ZIP requires: 0x1234 is written as 0x34 then 0x12.
void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

namespace {

constexpr std::uint32_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01

/// What the central directory repeats of each entry.
struct CentralEntry {
  // 32-bit fields only: no ZIP64 records are written, which is why writeZip refuses anything over
  // 4 GiB.
  std::uint32_t crc, csize, usize, offset;
  std::uint16_t method;
  const std::string* name;
};

/// Appends one entry (local header and data), stored when DEFLATE does not shrink it.
CentralEntry appendEntry(std::string& out, std::string& buf, libdeflate_compressor* comp, const std::string& name, const std::string& data) {
  const auto crc = libdeflate_crc32(0, data.data(), data.size());
  buf.resize(libdeflate_deflate_compress_bound(comp, data.size()));
  const auto csize = libdeflate_deflate_compress(comp, data.data(), data.size(), buf.data(), buf.size());
  std::uint16_t method = 8;
  std::string_view payload(buf.data(), csize);
  if (csize == 0 || csize >= data.size()) {
    method = 0;
    payload = data;
  }
  const CentralEntry c{static_cast<std::uint32_t>(crc), static_cast<std::uint32_t>(payload.size()),
                       static_cast<std::uint32_t>(data.size()), static_cast<std::uint32_t>(out.size()), method, &name};
  put32(out, 0x04034b50);
  put16(out, 20);
  put16(out, 1u << 11);  // UTF-8 names
  put16(out, method);
  // Modification time 0, paired with the fixed date, so identical parts produce identical
  // archives.
  put16(out, 0);
  put16(out, kDosDate);
  put32(out, c.crc);
  put32(out, c.csize);
  put32(out, c.usize);
  put16(out, static_cast<std::uint32_t>(name.size()));
  put16(out, 0);
  out += name;
  out.append(payload);
  return c;
}

// Central directory record: version made by and needed, flags, method, time, date, CRC, sizes,
// name length, then zero extra, comment, disk, internal and external attributes, and finally the
// local header's offset.
void appendCentralEntry(std::string& out, const CentralEntry& c) {
  put32(out, 0x02014b50);
  put16(out, 20);
  put16(out, 20);
  put16(out, 1u << 11);
  put16(out, c.method);
  put16(out, 0);
  put16(out, kDosDate);
  put32(out, c.crc);
  put32(out, c.csize);
  put32(out, c.usize);
  put16(out, static_cast<std::uint32_t>(c.name->size()));
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  put32(out, 0);
  put32(out, c.offset);
  out += *c.name;
}

// Single-disk end record. The 65535-part check in writeZip keeps the entry counts inside their
// 16-bit fields.
void appendEndOfCentralDirectory(std::string& out, std::size_t entries, std::size_t cdStart, std::size_t cdSize) {
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries));
  put16(out, static_cast<std::uint32_t>(entries));
  put32(out, static_cast<std::uint32_t>(cdSize));
  put32(out, static_cast<std::uint32_t>(cdStart));
  put16(out, 0);
}

}  // namespace

Expected<std::string> writeZip(const PartMap& parts, const Progress& progress) {
  std::unique_ptr<libdeflate_compressor, CompressorDeleter> comp(libdeflate_alloc_compressor(6));
  if (!comp) return makeError("xlsx-write", std::string(texts::kExportFailed) + "DEFLATE", "compressor allocation failed");
  if (parts.parts().size() > 65535) return makeError("xlsx-write", std::string(texts::kExportFailed), "too many parts");
  // total starts at 1 so that an empty package does not divide by zero and the reported fraction
  // stays below 1 until the end.
  std::uint64_t total = 1, done = 0;
  for (const auto& part : parts.parts()) total += part.second.size();
  std::vector<CentralEntry> central;
  std::string out, buf;
  for (const auto& [name, data] : parts.parts()) {
    // out.size() is checked before each entry because the entry's offset must fit in 32 bits.
    if (data.size() >= 0xFFFFFFFFull || out.size() >= 0xFFFFFFFFull) {
      return makeError("xlsx-write", std::string(texts::kExportFailed), "part over 4 GiB");
    }
    central.push_back(appendEntry(out, buf, comp.get(), name, data));
    done += data.size();
    report(progress, static_cast<double>(done) / static_cast<double>(total));
  }
  const auto cdStart = out.size();
  for (const auto& c : central) appendCentralEntry(out, c);
  const auto cdSize = out.size() - cdStart;
  if (out.size() >= 0xFFFFFFFFull) return makeError("xlsx-write", std::string(texts::kExportFailed), "package over 4 GiB");
  appendEndOfCentralDirectory(out, central.size(), cdStart, cdSize);
  return out;
}

// remaining() defaults to the largest value, so a source of unknown length is always wrapped. With
// 1 MiB chunks, a 2 MiB part is returned as it is and a 3 MiB part is wrapped.
std::unique_ptr<ByteSource> prefetch(std::unique_ptr<ByteSource> inner, std::size_t chunk) {
  // A part that fits in a chunk or two is read faster than a thread starts.
  if (inner->remaining() <= 2 * chunk) return inner;
  return std::make_unique<PrefetchSource>(std::move(inner), chunk);
}

}  // namespace telvo::excel::detail
