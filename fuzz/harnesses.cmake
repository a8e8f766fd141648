# The libFuzzer harnesses, one source file each. Sets KALMUR_FUZZ_HARNESSES.
set(KALMUR_FUZZ_HARNESSES textmodel query xmlmodel pipeline xmltrace)
