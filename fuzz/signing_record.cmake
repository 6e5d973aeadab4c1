# The signing-record trailer of our executables, as the caller check reads it from any peer's file.
corvalune_fuzz(signing_record LIBS fuzz_signing)
