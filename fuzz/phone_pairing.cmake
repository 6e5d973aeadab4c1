# What a phone sends before it authenticates: pairing requests, nonces and the names it gives itself.
corvalune_fuzz(phone_pairing LIBS fuzz_pairing)
