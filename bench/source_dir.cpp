// The source tree the benches were built from, compiled into this one file
// only: as a define on every bench it would key each object on the clone's
// path, and no other clone would share them through ccache.
const char *benchSourceDir()
{
    return GD_BENCH_SOURCE_DIR;
}
