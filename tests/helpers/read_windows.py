"""Window sizes of the reader's tests."""

# Small enough that most messages straddle two windows or more, and odd so that window ends fall
# anywhere in a message.
SMALL_WINDOW = 257
