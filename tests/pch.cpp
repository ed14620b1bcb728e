// Compiles nothing of its own: the target that makes the test sources' precompiled header.
