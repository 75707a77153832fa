#pragma once
// The format and encoding of each output: --format, else the output name's
// extension, else the input's format where sigkit writes it, else WAV; and
// the checks that refuse, before any file is read, an output name or an
// encoding that the format cannot take.

#include <optional>
#include <string>
#include <vector>

#include <sigkit/sigkit.hpp>

#include "settings.hpp"

namespace sigkit_command {

/// The names of the formats this build writes, in the table's order.
std::vector<std::string> written_format_names();

/// --format's help: the formats this build writes and the extensions that
/// name them, from the format table.
std::string output_format_help();

/// Every extension that names a format (".wav, .flac, .aiff, ..."): the
/// files a batch takes from a folder.
std::string audio_extensions_text();

/// The formats this build reads, as text names them ("WAV, FLAC, ...").
std::string read_format_titles();

/// Checks the outputs of `jobs` against --format and --encoding, and gives
/// a batch's outputs the extension of --format (without it, ".wav" to those
/// of an input whose format this build does not write). Returns "" when every
/// output can be written, else the message that refuses the run: an output
/// name whose extension names a format this build does not write (which
/// would otherwise be written as WAV under that name), a --format this
/// build does not write, or an --encoding the output's format cannot hold
/// (naming those it can), or standard output in a format that cannot be
/// written to a pipe (--format, else an input file's, told from its first
/// bytes).
std::string settle_output_formats(JobList* jobs, const Settings& settings);

/// "" when `format` can go to `output`, else the message refusing it: a
/// format that must seek back to finish its header, to standard output.
std::string pipe_refusal(const std::string& output, sigkit::AudioFormat format);

/// The format of `job`'s output once its input's format is known.
sigkit::AudioFormat output_format(const Job& job, const Settings& settings, sigkit::AudioFormat input);

/// The encoding an output in `format` gets: --encoding, else the input's
/// where the format holds it; else for WAV pcm_s16 (MS ADPCM, IMA ADPCM in
/// more than one channel), for FLAC pcm_s24 for float input and pcm_s16
/// for the rest.
sigkit::SampleEncoding output_encoding(const Settings& settings, sigkit::AudioFormat format,
                                    const sigkit::AudioInfo& input);

}  // namespace sigkit_command
