// The script splitter of the host, compiled into this test binary so that the database fixture splits
// the schema scripts exactly as `tallo-bank init` does; this suite links only the layers up to the
// command builder, not the host library that holds the splitter.
#include "host/go_batches.cpp"
