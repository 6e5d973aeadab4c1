# What a phone sends before it authenticates: pairing requests, nonces and the names it gives itself.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_ICU REQUIRED IMPORTED_TARGET icu-uc)
corvalune_fuzz(phone_pairing SOURCES ${ROOT}/termd/remote/Pairing.cpp ${ROOT}/termd/remote/Crypto.cpp
  LIBS PkgConfig::FUZZ_ICU)
