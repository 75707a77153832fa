"""sigkit: audio files, sample-rate conversion, FIR filters and loudness for NumPy arrays.

It reads WAV (RIFF, RF64, BW64), Sony Wave64, AIFF and AIFF-C, Sun/NeXT AU, and, where the build
has their libraries, FLAC, MP3, Ogg Vorbis and Opus; it writes WAV, Wave64, AIFF, AU and FLAC
(available_formats() tells what this build reads and writes).

Reading and writing follow soundfile's conventions:

    import sigkit
    x, rate = sigkit.read("in.wav")                      # mono: 1-D; else (frames, channels)
    y = sigkit.resample(x, rate, 16000)                  # quality="high"
    sigkit.write("out.wav", y, 16000, encoding="pcm_s24")
    head, rate = sigkit.read("long.wav", stop=rate)      # the first second only (a seek, not a whole read)
    for block in sigkit.blocks("long.wav", blocksize=65536):
        ...                                              # constant memory
    with sigkit.open("long.wav") as f:                   # a SoundFile: read, seek, tell, frames, ...
        f.seek(f.frames // 2)
        middle = f.read(1024, dtype="float32")

Conventions
  - A signal is an array with the nominal range -1 .. +1: 1-D for one channel, or 2-D of shape
    (frames, channels). read() gives a mono file as 1-D unless always_2d=True. read(), blocks()
    and SoundFile.read() give float64 (exactly the doubles of the C++ library), float32, or the
    integer codes as int32 or int16 (dtype=...). The processing routines take float64, float32
    or float16 samples; integer sample arrays are refused (scale codes to -1 .. 1 first).
    resample(), Resampler and fir_filter() compute in double and give float32 for a float32
    input (each double rounded once), float64 otherwise.
  - Rates are whole numbers of frames per second. Cut-offs and frequencies are in cycles per
    sample (a fraction of the sample rate; 0.5 is the Nyquist frequency). A filter of order J
    has J + 1 coefficients.
  - Every call that reads, writes or computes over a signal releases the GIL, so threads that
    work on different signals run in parallel.
  - Errors: a file that cannot be opened, read or written raises the OSError subclass that the
    system's error calls for (FileNotFoundError, IsADirectoryError, PermissionError, ...) with
    the path in `filename`; a file sigkit cannot decode, of any format, raises AudioFileError (an
    OSError) with its `status`; bad arguments raise ValueError; a failed allocation MemoryError.
    Each message carries the library's description of what went wrong.
"""

import io as _io
import numpy as _np

from ._errors import AudioFileError, WavError
from . import _sigkit
from ._sigkit import (
    __version__,
    available_formats,
    available_subtypes,
    design_bandpass,
    design_bandstop,
    design_highpass,
    design_lowpass,
    format_extensions,
    frequency_response,
    hann_window,
    kaiser_window,
    loudness,
    write,
)

__all__ = [
    "Info", "Resampler", "SoundFile", "AudioFileError", "WavError", "available_formats", "available_subtypes",
    "blocks", "design_bandpass", "design_bandstop", "design_highpass", "design_lowpass", "fir_filter",
    "format_extensions", "frequency_response", "hann_window", "info", "kaiser_window", "loudness", "open", "read", "resample", "write",
]

SEEK_SET, SEEK_CUR, SEEK_END = _io.SEEK_SET, _io.SEEK_CUR, _io.SEEK_END

# Frames a call of the streaming reader takes when the whole rest of a file of
# unknown length is read.
_CHUNK_FRAMES = 65536

# The element types that reading gives; integers are the codes at their
# width's full scale.
_INTEGER_BITS = {"int16": 16, "int32": 32}
_DTYPES = ("float64", "float32", "int32", "int16")


def _dtype_name(dtype):
    name = _np.dtype(dtype).name if not isinstance(dtype, str) else dtype
    if name not in _DTYPES:
        raise ValueError("dtype must be one of %s, not %r" % (", ".join(_DTYPES), dtype))
    return name


def _converted(frames, dtype, always_2d):
    """frames (float64 of shape (frames, channels)) as `dtype`, 1-D for one channel unless
    always_2d. Integers: the sample times 2**(bits - 1), rounded down and clipped to the type's
    range (a k-bit file's codes shifted to the type's width, as libsndfile gives them); NaN
    gives 0."""
    if dtype == "float32":
        if frames.dtype != _np.float32:
            frames = _sigkit._float32(frames)
    elif dtype in _INTEGER_BITS:
        scale = float(2 ** (_INTEGER_BITS[dtype] - 1))
        scaled = _np.floor(frames * scale)
        _np.clip(scaled, -scale, scale - 1.0, out=scaled)
        scaled[_np.isnan(scaled)] = 0.0
        frames = scaled.astype(dtype)
    if frames.shape[1] == 1 and not always_2d:
        frames = frames.reshape(-1)
    return frames


def _float32_like(x, y):
    """y (float64) as float32 when the input x was a float32 array."""
    if isinstance(x, _np.ndarray) and x.dtype == _np.float32:
        return _sigkit._float32(y)
    return y


# soundfile's names of the formats other than WAV, by sigkit's.
_OTHER_FORMATS = {"FLAC": "FLAC", "MP3": "MP3", "OGG_VORBIS": "OGG", "OPUS": "OGG"}


def _format_name(fields):
    container = fields["container"]
    if container in _OTHER_FORMATS:
        return _OTHER_FORMATS[container]
    if container in ("AIFF", "AIFC"):
        return "AIFF"
    if container == "W64":
        return "W64"
    if container not in ("RIFF", "RF64", "BW64"):
        return container
    if container != "RIFF":
        return "RF64"
    return "WAVEX" if fields["format_tag"] == 0xFFFE else "WAV"


class Info(dict):
    """What an audio file holds, from its headers: a dict whose keys are also attributes.

    container        WAV: "RIFF", "RF64" or "BW64"; AIFF: "AIFF" or "AIFC" (AIFF-C); Sony Wave64: "W64"; else the
                     format's name in capitals ("FLAC", "MP3", "OGG_VORBIS", "OPUS"; an Opus
                     file's rate is always 48000)
    encoding         "pcm_u8", "pcm_s16", "pcm_s24", "pcm_s32", "float32", "float64", "mulaw",
                     "alaw", "ima_adpcm", "ms_adpcm", or "unsupported" (described, never decoded)
    channels, rate   channel count; frames per second (also `samplerate`)
    frames           the frames read() returns (None for data that run to the end of a pipe)
    duration         frames / rate in seconds (None when frames is None); not a key
    format           "WAV", "WAVEX" (a WAVE_FORMAT_EXTENSIBLE header), "RF64" (RF64 and BW64),
                     "W64", "AIFF" (AIFF and AIFF-C), "FLAC", "MP3" or "OGG", as soundfile names them; not a key
    chunks           the chunks in file order, each {"id": 4-character str, "offset": of its
                     8-byte header, "size": its size field}; at most 32 are listed
    chunk_count      how many chunks the file has
    bits_per_sample  the sample width as stored (every format)
    valid_bits, format_tag, sub_format_tag, channel_mask, block_align, samples_per_block,
    data_offset, data_size   WAV: the header fields as stored
    compression_type, compression_name, little_endian, declared_frames, data_offset,
    ssnd_offset, ssnd_block_size, format_version   AIFF: COMM's compression ("NONE" for plain
                     AIFF), the byte order ("sowt"), COMM's frame count, SSND's and FVER's fields
    length_unknown   the data size is a streaming placeholder (data run to the end of the file)
    truncated        the file is shorter than its header says (read() then raises AudioFileError)
    metadata         the chunks besides the format and the samples, as a plain dict that
                     sigkit.write(..., metadata=...) takes back (a FLAC file its tags):
                       "tags"        LIST/INFO: [{"id": "INAM", "text": str}, ...]; a FLAC, Ogg
                                     Vorbis or Opus file's Vorbis comments and an MP3 file's
                                     ID3v2 text frames under the same ids (TITLE is INAM, ...)
                       "broadcast"   bext: {"description", "originator", "originator_reference",
                                     "origination_date", "origination_time", "time_reference"
                                     (frames since midnight), "version", "umid" (64 bytes), the
                                     loudness fields in hundredths, "coding_history"} or None
                       "ixml"        the iXML text, or None
                       "cues"        [{"id", "position", "chunk_id", "chunk_start", "block_start",
                                     "sample_offset"}] (positions in frames)
                       "cue_texts"   LIST/adtl: [{"kind": "labl"|"note"|"ltxt", "cue_id", "text",
                                     and for ltxt "sample_length", "purpose", "country",
                                     "language", "dialect", "code_page"}]
                       "sampler"     smpl: {"manufacturer", "product", "sample_period",
                                     "midi_unity_note", "midi_pitch_fraction", "smpte_format",
                                     "smpte_offset", "loops": [{"cue_id", "type", "start", "end",
                                     "fraction", "play_count"}], "sampler_data": bytes} or None
                       "instrument"  inst: {"unshifted_note", "fine_tune", "gain", "low_note",
                                     "high_note", "low_velocity", "high_velocity"} or None
                       "chunks"      every other chunk: [{"id", "bytes", "after_data"}]
                     Text is the stored bytes decoded as UTF-8 with "surrogateescape" (a byte
                     that is not UTF-8 shows as a lone surrogate and is written back as it was)
    """

    def __getattr__(self, name):
        try:
            return self[name]
        except KeyError:
            raise AttributeError("sigkit.Info has no field %r" % name) from None

    @property
    def samplerate(self):
        return self["rate"]

    @property
    def duration(self):
        return None if self["frames"] is None else self["frames"] / self["rate"]

    @property
    def format(self):
        return _format_name(self)

    def __repr__(self):
        return "sigkit.Info(%s)" % dict.__repr__(self)


def info(file):
    """What an audio file holds (WAV, AIFF and AIFF-C, and the other formats this build reads),
    from its headers, without decoding a sample: an Info (a dict
    whose keys are also attributes; see help(sigkit.Info)).

    file: str, bytes or os.PathLike.

    Raises FileNotFoundError, IsADirectoryError, PermissionError or another OSError when the
    file cannot be read, and AudioFileError when it is not an audio file sigkit understands.
    """
    return Info(_sigkit.info(file))


class SoundFile:
    """An open WAV file, read or written a block at a time (what sigkit.open returns).

    SoundFile(file, mode="r")
    SoundFile(file, mode="w", samplerate=..., channels=..., encoding="pcm_s16")

    Mode "r" reads any file sigkit decodes (WAV, AIFF, ...): read(frames), seek(frames, whence), tell(),
    blocks(...), and the header's `frames`, `samplerate`, `channels`, `encoding` and `info` (an
    Info). Mode "w" creates or truncates the file and writes it: write(data), flush(); `frames`
    counts the frames written. close() (or leaving a `with` block) finishes the file; the
    writer keeps placeholder sizes until then, so a killed process leaves a readable file of
    every flushed frame. Memory stays the same for any file length.
    """

    def __init__(self, file, mode="r", samplerate=None, channels=None, encoding=None):
        self.name = file
        self.mode = mode
        self._reader = self._writer = None
        if mode == "r":
            if samplerate is not None or channels is not None or encoding is not None:
                raise TypeError("sigkit.SoundFile: samplerate, channels and encoding are for mode 'w'")
            self._reader = _sigkit._WavReader(file)
            self.info = Info(self._reader.info)
            self.samplerate = self.info["rate"]
            self.channels = self.info["channels"]
            self.encoding = self.info["encoding"]
        elif mode == "w":
            if samplerate is None or channels is None:
                raise TypeError("sigkit.SoundFile: mode 'w' needs samplerate and channels")
            self.encoding = "pcm_s16" if encoding is None else encoding
            self._writer = _sigkit._WavWriter(file, samplerate, channels, self.encoding)
            self.samplerate = int(samplerate)
            self.channels = int(channels)
        else:
            raise ValueError("sigkit.SoundFile: mode must be 'r' or 'w', not %r" % (mode,))

    @property
    def format(self):
        """"WAV", "WAVEX", "RF64" or "AIFF" (mode "r"; see Info), "WAV" (mode "w")."""
        return "WAV" if self._writer is not None else self.info.format

    @property
    def frames(self):
        """Frames in the file (mode "r"; None for data that run to the end of a pipe), or
        frames written so far (mode "w")."""
        if self._writer is not None:
            return self._writer.frames
        return self.info["frames"]

    @property
    def closed(self):
        return (self._reader or self._writer).closed

    def __len__(self):
        frames = self.frames
        if frames is None:
            raise TypeError("sigkit.SoundFile: the length of a stream of unknown length")
        return frames

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __repr__(self):
        return "sigkit.SoundFile(%r, mode=%r, samplerate=%d, channels=%d, encoding=%r)" % (
            self.name, self.mode, self.samplerate, self.channels, self.encoding)

    def close(self):
        """Finishes and closes the file (a writer writes its real sizes). Calling it again does
        nothing."""
        (self._reader or self._writer).close()

    def _need(self, mode):
        if self.mode != mode:
            raise _io.UnsupportedOperation("sigkit.SoundFile: not open for %s" %
                                           ("reading" if mode == "r" else "writing"))

    def tell(self):
        """The frame the next read starts at (mode "r") or the frames written (mode "w")."""
        if self._writer is not None:
            return self._writer.frames
        return self._reader.position

    def seek(self, frames, whence=SEEK_SET):
        """Moves the read position to `frames` counted from the start (SEEK_SET), the current
        position (SEEK_CUR) or the end (SEEK_END); returns the new position. ValueError for a
        position outside 0 .. frames, or on a pipe."""
        self._need("r")
        if whence == SEEK_CUR:
            frames = self._reader.position + frames
        elif whence == SEEK_END:
            if self.frames is None:
                raise ValueError("sigkit.SoundFile.seek: the end of a stream of unknown length")
            frames = self.frames + frames
        elif whence != SEEK_SET:
            raise ValueError("sigkit.SoundFile.seek: whence must be SEEK_SET, SEEK_CUR or SEEK_END")
        self._reader.seek(frames)
        return self._reader.position

    def _read_raw(self, frames):
        """Up to `frames` frames (all the rest for frames < 0) as float64 (frames, channels)."""
        if frames >= 0:
            if self.frames is not None:
                frames = min(frames, max(self.frames - self._reader.position, 0))
            return self._reader.read(frames)
        if self.frames is not None:
            return self._reader.read(max(self.frames - self._reader.position, 0))
        parts = []
        while True:
            try:
                part = self._reader.read(_CHUNK_FRAMES)
            except AudioFileError as error:
                if getattr(error, "partial", None) is not None:
                    error.partial = _np.concatenate(parts + [error.partial])
                raise
            if len(part) == 0:
                break
            parts.append(part)
        if not parts:
            return _np.zeros((0, self.channels))
        return parts[0] if len(parts) == 1 else _np.concatenate(parts)

    def read(self, frames=-1, dtype="float64", always_2d=False):
        """Reads `frames` frames from the current position (all the rest for -1; fewer at the end
        of the file) as an array of `dtype` ("float64", "float32", "int32" or "int16"): 1-D for
        a mono file unless always_2d, else (frames, channels). A file cut short raises AudioFileError
        ("data_truncated") whose `partial` holds the frames read."""
        self._need("r")
        dtype = _dtype_name(dtype)
        try:
            data = self._read_raw(frames)
        except AudioFileError as error:
            if getattr(error, "partial", None) is not None:
                error.partial = _converted(error.partial, dtype, always_2d)
            raise
        return _converted(data, dtype, always_2d)

    def blocks(self, blocksize, overlap=0, frames=-1, dtype="float64", always_2d=False):
        """A generator of blocks of `blocksize` frames from the current position, each starting
        blocksize - overlap frames after the one before; the last one may be shorter. `frames`
        limits the frames read (-1: to the end). Holds one block at a time."""
        self._need("r")
        dtype = _dtype_name(dtype)
        if blocksize is None or blocksize < 1:
            raise ValueError("sigkit.SoundFile.blocks: blocksize must be at least 1")
        if not 0 <= overlap < blocksize:
            raise ValueError("sigkit.SoundFile.blocks: overlap must be in 0 .. blocksize - 1")
        if self.frames is not None:
            left = max(self.frames - self._reader.position, 0)
            frames = left if frames < 0 else min(frames, left)
        kept = None
        while frames != 0:
            wanted = blocksize if kept is None else blocksize - overlap
            if frames > 0:
                wanted = min(wanted, frames)
            fresh = self._reader.read(wanted)
            if len(fresh) == 0:
                break
            if frames > 0:
                frames -= len(fresh)
            block = fresh if kept is None else _np.concatenate([kept, fresh])
            if overlap:
                kept = block[len(block) - overlap:].copy() if len(block) >= overlap else block.copy()
            else:
                kept = block[:0]
            yield _converted(block, dtype, always_2d)
            if len(fresh) < wanted:
                break

    def write(self, data):
        """Appends the frames of `data` (1-D for a mono file, else (frames, channels); float64,
        float32 or float16 in -1 .. 1) in the file's encoding."""
        self._need("w")
        data = _np.asarray(data)
        if data.ndim == 1 and self.channels == 1:
            data = data.reshape(-1, 1)
        self._writer.write(data)

    def flush(self):
        """Hands every frame written so far to the system."""
        self._need("w")
        self._writer.flush()


def open(file, mode="r", samplerate=None, channels=None, encoding=None):
    """Opens a WAV file for reading (mode "r") or writing (mode "w", with samplerate, channels and
    encoding, "pcm_s16" by default): a SoundFile, to use in a `with` block."""
    return SoundFile(file, mode, samplerate=samplerate, channels=channels, encoding=encoding)


def _span(f, frames, start, stop):
    """Seeks f to the first frame asked and returns how many to read (-1: to the end)."""
    if frames >= 0 and stop is not None:
        raise TypeError("sigkit.read: give frames or stop, not both")
    if f.frames is None:
        if start < 0 or (stop is not None and stop < 0):
            raise ValueError("sigkit.read: a negative start or stop on a stream of unknown length")
        stop_at = stop
        skip = start
        while skip > 0:  # a pipe cannot seek: read past the frames before start
            got = len(f._reader.read(min(skip, _CHUNK_FRAMES)))
            if got == 0:
                break
            skip -= got
    else:
        start, stop_at, _ = slice(start, stop).indices(f.frames)
        stop_at = max(stop_at, start)
        if start:
            f.seek(start)
    if frames < 0 and stop_at is not None:
        frames = max(stop_at - start, 0)
    return frames


def read(file, frames=-1, start=0, stop=None, dtype="float64", always_2d=False):
    """Reads an audio file (WAV, AIFF and AIFF-C, and the other formats this build reads) of any
    encoding but "unsupported", any channel count, or part of it.

    file: str, bytes or os.PathLike.
    frames: how many frames to read from start (-1: to stop, or to the end); not with stop.
    start, stop: the first frame and the frame after the last, as in a slice (negative counts
      from the end). Only those frames are read: the reader seeks to start.
    dtype: "float64" (default; exactly the doubles of the C++ read_wav: an n-bit code c gives
      c / 2**(n-1), floats their stored value, unclamped), "float32" (those rounded once), or
      "int32" / "int16" (the codes at that width: the sample times 2**31 or 2**15, rounded
      down and clipped).
    always_2d: give a mono file as (frames, 1) rather than 1-D.

    Returns (data, samplerate): data 1-D for a mono file (unless always_2d), else of shape
    (frames, channels).

    Raises FileNotFoundError, IsADirectoryError, PermissionError or another OSError (with the path
    in `filename`) when the file cannot be opened or read; AudioFileError when it is not an audio file
    sigkit can decode, with its `status`. A file that holds fewer frames than its header declares
    raises AudioFileError with status "data_truncated", and its `partial` attribute is the (data,
    samplerate) pair of the complete frames present.
    """
    dtype = _dtype_name(dtype)
    if frames < 0 and start == 0 and stop is None:
        whole = _sigkit._read_float32 if dtype == "float32" else _sigkit.read
        try:
            data, rate = whole(file)
        except AudioFileError as error:
            if getattr(error, "partial", None) is not None:
                data, rate = error.partial
                error.partial = (_converted(data, dtype, always_2d), rate)
            raise
        return _converted(data, dtype, always_2d), rate
    with SoundFile(file) as f:
        try:
            count = _span(f, frames, start, stop)
            return f.read(count, dtype, always_2d), f.samplerate
        except AudioFileError as error:
            if getattr(error, "partial", None) is not None:
                error.partial = (error.partial, f.samplerate)
            raise


def blocks(file, blocksize, overlap=0, frames=-1, start=0, stop=None, dtype="float64", always_2d=False):
    """A generator over a WAV file in blocks of `blocksize` frames, each starting blocksize -
    overlap frames after the one before (the last one may be shorter), from start to stop
    (or `frames` frames), as in read(). The file stays open while the generator runs and one
    block is held at a time, so memory does not grow with the file."""
    with SoundFile(file) as f:
        count = _span(f, frames, start, stop)
        yield from f.blocks(blocksize, overlap, count, dtype, always_2d)


def resample(samples, in_rate, out_rate, quality="high", *, threads=1):
    if isinstance(samples, _np.ndarray) and samples.dtype == _np.float32:
        return _sigkit._resample_float32(samples, in_rate, out_rate, quality, threads=threads)
    return _sigkit.resample(samples, in_rate, out_rate, quality, threads=threads)


def fir_filter(x, h):
    return _float32_like(x, _sigkit.fir_filter(x, h))


_FLOAT32_NOTE = """
A float32 input gives a float32 result: the computation is in double, and each output double
is rounded to float32 once at the end. Any other input gives float64.
"""
resample.__doc__ = _sigkit.resample.__doc__ + _FLOAT32_NOTE
fir_filter.__doc__ = _sigkit.fir_filter.__doc__ + _FLOAT32_NOTE


class Resampler(_sigkit.Resampler):
    __doc__ = _sigkit.Resampler.__doc__ + _FLOAT32_NOTE.replace("input", "block")

    def process(self, block):
        self._float32 = isinstance(block, _np.ndarray) and block.dtype == _np.float32
        return _float32_like(block, super().process(block))

    def flush(self):
        y = super().flush()
        return _sigkit._float32(y) if getattr(self, "_float32", False) else y

    process.__doc__ = _sigkit.Resampler.process.__doc__
    flush.__doc__ = _sigkit.Resampler.flush.__doc__ + " float32 when the last block was float32."


for _name in ("resample", "fir_filter"):
    globals()[_name].__module__ = "sigkit"
del _name
