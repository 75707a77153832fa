#pragma once
// The parts of the module, one per library subsystem.

#include <pybind11/pybind11.h>

#include "sigkit/core/metadata.hpp"
#include "sigkit/audio/format.hpp"
#include "sigkit/audio/info.hpp"
#include "sigkit/wav/info.hpp"

namespace sigkit_python {

namespace py = pybind11;

/// info (info_bindings.cpp), read (read_bindings.cpp), write
/// (write_bindings.cpp): whole files of any format on paths.
void add_info_functions(py::module_& module);
void add_read_functions(py::module_& module);
void add_write_functions(py::module_& module);

/// available_formats, available_subtypes, format_extensions: the format
/// table.
void add_format_functions(py::module_& module);

/// What info() returns for a file's header (a dict): a WAV file's every
/// header field, an AIFF file's COMM, SSND and FVER fields, the fields every
/// format has for the others.
py::dict info_dict(const sigkit::WavInfo& info);
py::dict info_dict(const sigkit::AudioInfo& info);

/// A file's metadata as the dict sigkit.info gives under "metadata", and
/// the record for such a dict (TypeError / ValueError for a bad one).
py::dict metadata_dict(const sigkit::AudioMetadata& metadata);
sigkit::AudioMetadata metadata_from(py::handle value);

/// Raises ValueError, naming what is refused, unless sigkit.write can put
/// all of `metadata` into a file of `format`: a WAV file what its writer
/// stores; a FLAC file tags only, of ids with a Vorbis comment name and
/// UTF-8 text; another format the tags its row's tag_writable takes (an AU
/// file its ICMT annotation); a format whose row keeps none, nothing.
void check_writable_metadata(const sigkit::AudioMetadata& metadata, sigkit::AudioFormat format);

/// The streaming reader and writer under the package's SoundFile.
void add_stream_classes(py::module_& module);

/// resample and the Resampler class.
void add_resample_functions(py::module_& module);

/// fir_filter, the windows, the four designs, frequency_response.
void add_fir_functions(py::module_& module);

/// loudness.
void add_analysis_functions(py::module_& module);

}  // namespace sigkit_python
