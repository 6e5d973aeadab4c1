# The signing-record trailer of our executables, as the caller check reads it from any peer's file.
corvalune_fuzz(signing_record SOURCES ${ROOT}/platform/SigningRecord.cpp LIBS OpenSSL::Crypto)
