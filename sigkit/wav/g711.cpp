#include "sigkit/wav/g711.hpp"

#include <cstdint>
#include <limits>

#include "sigkit/core/internal/byte_cursor.hpp"
#include "sigkit/wav/internal/classic_layout.hpp"
#include "sigkit/wav/internal/format_writer.hpp"
#include "sigkit/wav/internal/linear_pcm.hpp"
#include "sigkit/wav/internal/riff_io.hpp"
#include "sigkit/wav/internal/encoding_table.hpp"
#include "sigkit/core/internal/fields.hpp"

namespace sigkit {

namespace {

constexpr int64_t int32_max = std::numeric_limits<int32_t>::max();

Status write_g711(const MonoSignal* signal, const char* path, SampleEncoding encoding) {
    if (!signal) return Status::invalid_signal;
    const Status status = internal::check_record(signal->sample_count, signal->samples);
    if (status != Status::ok) return status;
    const int32_t n = signal->sample_count;
    if (static_cast<int64_t>(n) + 50 > int32_max) return Status::too_large;

    internal::FileWriter out(path);
    if (out.open_status() != Status::ok) return out.open_status();
    out.id("RIFF");
    out.s32(n + 50);
    out.id("WAVE");
    const uint32_t rate = static_cast<uint32_t>(signal->sample_rate);
    // One channel, one byte a sample: the byte rate is the rate.
    internal::put_format_chunk(out, internal::FormatFields{internal::FormatForm::ex,
                                                           internal::describe(encoding)->format_tag, 1, rate, rate,
                                                           1, 8});
    out.id("fact");
    out.u32(4);
    out.s32(n);  // dwSampleLength
    out.id("data");
    out.s32(n);
    unsigned char codewords[4096];
    for (int32_t done = 0; done < n; done += static_cast<int32_t>(sizeof codewords)) {
        const int32_t count = n - done < static_cast<int32_t>(sizeof codewords) ? n - done : sizeof codewords;
        internal::encode_samples(encoding, signal->samples + done, static_cast<std::size_t>(count), codewords);
        out.bytes(codewords, static_cast<std::size_t>(count));
    }
    if (n % 2 != 0) out.u8(0);
    return out.finish();
}

Status read_g711(MonoSignal* signal, const char* path, SampleEncoding encoding) {
    if (!signal) return Status::invalid_signal;
    internal::clear_record(signal);
    internal::ClassicFile file(path);
    const Status opened = file.open(internal::g711_layout, encoding, 1);
    if (opened != Status::ok) return opened;
    internal::ByteCursor& in = file.in();
    const internal::ClassicHeader& header = file.header();
    const Status format_status = file.format_status();
    const int32_t sample_rate = internal::as_signed32(header.format.sample_rate);

    // The count is dwSampleLength when the file has a "fact" chunk (the data
    // size is then not looked at), else the data size. It is taken as
    // unsigned: a count of 2^31 or more claims more than a record can hold,
    // and the file decides how much is there. A writer that could not go
    // back leaves both at 0xFFFFFFFF: the data then run to the end.
    const bool counted = internal::fact_counts(header);
    const bool to_end = !counted && header.data_to_end;
    const uint64_t declared = to_end ? static_cast<uint64_t>(int32_max) + 1
                                     : counted ? header.fact_length : header.data_size;
    const uint64_t wanted = declared < static_cast<uint64_t>(int32_max) ? declared : int32_max;
    internal::ByteBuffer bytes;
    Status status = internal::read_data(in, wanted, &bytes);
    if (status == Status::out_of_memory) return status;
    if (to_end && status == Status::data_truncated) {
        status = Status::ok;  // the end of the file is the end of the data
    } else if (status == Status::ok && declared > wanted) {
        unsigned char more;
        status = !to_end || in.read(&more, 1) == 1 ? Status::too_large : Status::ok;
    }
    if (status == Status::ok) status = format_status;

    const int32_t count = static_cast<int32_t>(bytes.size);
    double* samples = internal::allocate_samples(count);
    if (!samples) return Status::out_of_memory;
    internal::decode_samples(encoding, bytes.data, static_cast<std::size_t>(count), samples);
    *signal = MonoSignal{sample_rate, 16, count, samples};
    return status;
}

}  // namespace

Status write_mulaw_mono(const MonoSignal* signal, const char* path) {
    return write_g711(signal, path, SampleEncoding::mulaw);
}

Status read_mulaw_mono(MonoSignal* signal, const char* path) {
    return read_g711(signal, path, SampleEncoding::mulaw);
}

Status write_alaw_mono(const MonoSignal* signal, const char* path) {
    return write_g711(signal, path, SampleEncoding::alaw);
}

Status read_alaw_mono(MonoSignal* signal, const char* path) {
    return read_g711(signal, path, SampleEncoding::alaw);
}

}  // namespace sigkit
