/*
 * Picks the file format and sample encoding of an output and refuses a run whose outputs could not
 * be written. settle_output_formats has to go first: it rewrites batch output names inside the job
 * list, then checks standard output, extensions and --encoding, and returns the message for the
 * first problem it meets. output_format and output_encoding answer later, when the input's
 * properties are known, and do not repeat those checks. The lists in help texts and messages are
 * built from the library's format table, so they follow what the build supports.
 */
#include "output_format.hpp"

#include <set>

#include "console.hpp"

namespace sigkit_command {

namespace {

/// The format OUT's extension names, when it names one.
std::optional<sigkit::AudioFormat> format_of_name(const std::string& name) {
    sigkit::AudioFormat format;
    // "-" stands for standard output and has no extension to look at. The local is read only after
    // the lookup succeeds, since nothing has set it before that.
    if (name != "-" && sigkit::audio_format_from_extension(name.c_str(), &format)) return format;
    return std::nullopt;
}

std::string cannot_write(sigkit::AudioFormat format) {
    const sigkit::AudioFormatDescriptor* row = sigkit::audio_format_descriptor(format);
    // A format with a writer whose library this build lacks.
    if (row != nullptr && row->needs_library && !row->built && row->encoding_writable != nullptr) {
        return std::string("this sigkit was built without ") + row->title + " support (" + row->library + ")";
    }
    return "sigkit does not write " + std::string(sigkit::audio_format_name(format)) + " files";
}

/// The name with its extension replaced by the format's own (or added).
std::string with_extension(const std::string& path, sigkit::AudioFormat format) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    std::string stem = path;
    // The dot must lie in the last path component and not start it: in "out.d/take" it belongs to
    // the folder, and "out/.wav" keeps its whole name. An ending that names no format is part of
    // the stem, so "take.1" becomes "take.1.flac" while "take.wav" becomes "take.flac".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) && format_of_name(path)) {
        stem = path.substr(0, dot);
    }
    return stem + "." + sigkit::audio_format_descriptor(format)->extensions[0];
}

/// "a, b or c".
std::string listed(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The test for the first item comes before the test for the last, so a single item stands
        // alone without " or " in front.
        text += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
    }
    return text;
}

}  // namespace

std::vector<std::string> written_format_names() {
    std::vector<std::string> names;
    for (const sigkit::AudioFormatDescriptor& row : sigkit::audio_formats()) {
        if (row.writable) names.emplace_back(row.name);
    }
    return names;
}

std::string output_format_help() {
    std::string extensions;
    for (const sigkit::AudioFormatDescriptor& row : sigkit::audio_formats()) {
        if (!row.writable) continue;
        // Formats are separated by ", " and the extensions of one format by "/": a row holding
        // aiff and aif reads ".aiff/.aif". The extension arrays end with a null pointer.
        extensions += extensions.empty() ? "" : ", ";
        for (const char* const* e = row.extensions; *e != nullptr; ++e) {
            extensions += (e == row.extensions ? "." : "/.") + std::string(*e);
        }
    }
    return "Output format, " + listed(written_format_names()) + " (default: OUT's extension, " + extensions +
           "; else the input's)";
}

std::string audio_extensions_text() {
    std::string text;
    for (const sigkit::AudioFormatDescriptor& row : sigkit::audio_formats()) {
        for (const char* const* e = row.extensions; *e != nullptr; ++e) {
            text += (text.empty() ? "." : ", .") + std::string(*e);
        }
    }
    return text;
}

std::string read_format_titles() {
    std::string text;
    for (const sigkit::AudioFormatDescriptor& row : sigkit::audio_formats()) {
        if (row.readable) text += (text.empty() ? "" : ", ") + std::string(row.title);
    }
    return text;
}

std::string settle_output_formats(JobList* jobs, const Settings& settings) {
    // Checked before the batch renaming below, so that no output is given the extension of a
    // format that cannot be written.
    if (settings.format && !sigkit::audio_format_writable(*settings.format)) {
        return "--format " + std::string(sigkit::audio_format_name(*settings.format)) + ": " +
               cannot_write(*settings.format);
    }
    if (jobs->batch) {
        // A batch keeps each input's name, with the extension of --format;
        // without it, an input of a format this build does not write (MP3,
        // Ogg Vorbis, Opus) becomes a WAV file of the same stem.
        bool renamed = false;
        for (Job& job : jobs->jobs) {
            const std::optional<sigkit::AudioFormat> named = format_of_name(job.output);
            if (settings.format) {
                job.output = with_extension(job.output, *settings.format);
                renamed = true;
            } else if (named && !sigkit::audio_format_writable(*named)) {
                job.output = with_extension(job.output, sigkit::AudioFormat::wav);
                renamed = true;
            }
        }
        // Changing extensions can make distinct names equal: without --format, where MP3 is not
        // written, a.mp3 turns into a.wav and meets the output of an input a.wav. Names are
        // compared only after the whole batch has been renamed, and not at all when nothing was
        // renamed.
        std::set<std::string> taken;
        for (const Job& job : jobs->jobs) {
            if (renamed && !taken.insert(job.output).second) {
                return "two inputs would both be written to " + printable(job.output);
            }
        }
    }
    for (const Job& job : jobs->jobs) {
        if (job.output != "-") continue;
        // Standard output: --format, else the input's format where written.
        std::optional<sigkit::AudioFormat> format = settings.format;
        sigkit::AudioFormat told = sigkit::AudioFormat::wav;
        bool known = false;
        // Standard input is not probed, because bytes taken from a pipe cannot be put back for the
        // real read. When the probe fails, the format stays empty and the pipe check is skipped
        // for this job.
        if (!format && job.input != "-" &&
            sigkit::probe_audio_format(job.input.c_str(), &told, &known) == sigkit::Status::ok) {
            format = known && sigkit::audio_format_writable(told) ? told : sigkit::AudioFormat::wav;
        }
        if (format) {
            if (std::string refused = pipe_refusal(job.output, *format); !refused.empty()) return refused;
        }
    }
    for (const Job& job : jobs->jobs) {
        std::optional<sigkit::AudioFormat> format = settings.format;
        if (!format) format = format_of_name(job.output);
        if (!format) continue;  // decided by the input, or WAV
        // --format has already passed this test, so a refusal here comes from the output name's
        // own extension. Batch names of that kind were changed to .wav above, which leaves the
        // single IN OUT pair.
        if (!sigkit::audio_format_writable(*format)) {
            return printable(job.output) + " names a " + sigkit::audio_format_name(*format) + " file, but " +
                   cannot_write(*format) + " (--format chooses another format; outputs are never written as WAV "
                   "under another format's name)";
        }
        // The input's channel count is not known at this point, so the question is put for one
        // channel. An encoding that the format holds in mono but not in stereo therefore passes
        // here.
        if (settings.encoding && !sigkit::audio_encoding_writable(*format, *settings.encoding, 1)) {
            return "--encoding " + std::string(sigkit::sample_encoding_name(*settings.encoding)) + ": " +
                   sigkit::audio_format_name(*format) + " files hold " + sigkit::audio_writable_encodings(*format);
        }
    }
    return {};
}

std::string pipe_refusal(const std::string& output, sigkit::AudioFormat format) {
    if (output != "-" || sigkit::audio_format_writes_to_pipe(format)) return {};
    std::string can;
    for (const sigkit::AudioFormatDescriptor& row : sigkit::audio_formats()) {
        if (!sigkit::audio_format_writes_to_pipe(row.format)) continue;
        can += (can.empty() ? "" : ", ") + std::string(row.name);
    }
    return std::string("standard output: ") + sigkit::audio_format_name(format) +
           " cannot be written to a pipe (its header is finished by seeking back); --format " + can +
           " can, or name an output file";
}

sigkit::AudioFormat output_format(const Job& job, const Settings& settings, sigkit::AudioFormat input) {
    // An extension is returned without asking whether it can be written, which relies on
    // settle_output_formats having accepted the name. Output "-" names no format and falls through
    // to the input's.
    if (settings.format) return *settings.format;
    if (std::optional<sigkit::AudioFormat> named = format_of_name(job.output)) return *named;
    return sigkit::audio_format_writable(input) ? input : sigkit::AudioFormat::wav;
}

sigkit::SampleEncoding output_encoding(const Settings& settings, sigkit::AudioFormat format,
                                    const sigkit::AudioInfo& input) {
    if (settings.encoding) return *settings.encoding;
    // Here the real channel count takes part, so an encoding that can be kept for a mono input may
    // be replaced for a stereo one.
    if (sigkit::audio_encoding_writable(format, input.encoding, input.channel_count)) return input.encoding;
    if (format == sigkit::AudioFormat::wav) return sigkit::wav_writable_encoding(input.encoding, input.channel_count);
    // Reached for formats other than WAV that cannot keep the input's encoding. Float samples get
    // 24 bits to keep more of their resolution; integer and companded ones get 16.
    const bool floating = input.encoding == sigkit::SampleEncoding::float32 || input.encoding == sigkit::SampleEncoding::float64;
    return floating ? sigkit::SampleEncoding::pcm_s24 : sigkit::SampleEncoding::pcm_s16;
}

}  // namespace sigkit_command
