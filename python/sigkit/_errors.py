"""The exceptions of the sigkit package (the compiled part raises them too)."""


class AudioFileError(OSError):
    """An audio file sigkit cannot read or write, in any format.

    Raised for a header cut short, a layout its format does not allow, a header field that makes
    the data undecodable, an encoding sigkit cannot decode, or fewer samples than the header
    declares. An OSError with errno None: `filename` is the path, `strerror` the library's
    message, and `status` the name of the library's status: "header_truncated",
    "unexpected_layout", "invalid_header", "unsupported_encoding", "data_truncated",
    "too_large", "data_corrupt", ... For "data_truncated" (raised by read()), `partial` is the
    (samples, rate) pair of the complete frames that the file holds.
    """

    __module__ = "sigkit"

    def __str__(self):
        if self.strerror is None or self.filename is None:
            return OSError.__str__(self)
        return "%s: %r" % (self.strerror, self.filename)


# The former name, from when sigkit read WAV files only; kept for one release.
WavError = AudioFileError
