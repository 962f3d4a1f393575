#pragma once

#include <QByteArray>

#include <span>

// The parsers of outside input, each behind one entry that takes raw bytes the
// way the product receives them. The libFuzzer harnesses (fuzz_<name>.cpp)
// and the regression test that replays fuzz/corpus and fuzz/regressions under
// the normal build call the same entries, so an input that once broke a
// parser keeps being run.
//
// An entry returns normally for every input the product copes with: a
// malformed document is one of those, since the product logs and drops it.
// Memory faults, undefined behaviour, an exception of a kind the product does
// not catch, or a record that the product saves and then cannot read back
// the same end the process (abort), which is what the fuzzer and the test
// look for.
namespace FuzzTargets {

using Entry = void (*)(const QByteArray &data);

struct Target {
    const char *name; // also the folder under fuzz/corpus and fuzz/regressions
    Entry run;
};

// Once per process, before any entry: the application object (offscreen),
// a private data directory, and the services a started, paired display has.
void init();

// The guest context, through both readers: the text reader the broker
// updates go through and the tree reader of the subscription answer.
void appContext(const QByteArray &data);
// A broker message body: the envelope, then the listener's filters and what
// it applies (own display and key, paired terminal, older contexts).
void rabbitMessage(const QByteArray &data);
// The build configuration as fetched or shipped; storing it rebuilds the
// design from it.
void buildConfig(const QByteArray &data);
// A design configuration object, resolved into the active design.
void designConfig(const QByteArray &data);
// The tab-separated translation file.
void translate(const QByteArray &data);
// The stored records read at start-up; each must also read back the same
// after being saved.
void authData(const QByteArray &data);
void rootPayload(const QByteArray &data);
void connectResponse(const QByteArray &data);
// The body of an HTTP error answer.
void errorMapper(const QByteArray &data);

std::span<const Target> all();

} // namespace FuzzTargets
