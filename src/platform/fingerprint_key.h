// FingerprintKey: where the secret key of the text transformation (TextTransform::Apply) comes from. The
// key lives in a file outside the database: the file named by SetKeyFile, or else by the environment
// variable TALLO_FINGERPRINT_KEY_FILE. The file must be a regular file that its group and others cannot
// access (mode 0600 or 0400), and hold the key as 32 to 128 hexadecimal digits (16 to 64 bytes; keys
// made here are 32 bytes), optionally followed by one line break. The key is read once per path and kept
// in memory for the life of the process; it is never logged and never part of an error text.
//
// Thread-safety: every member is safe from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tallo {

class FingerprintKey {
 public:
  static constexpr const char* kEnvironmentVariable = "TALLO_FINGERPRINT_KEY_FILE";

  // Sets the key file for this process, in place of the environment variable (the tool passes its
  // configured path here). The empty path goes back to the environment variable.
  static void SetKeyFile(std::string path);
  // The path in force: the one set in process, else the environment variable's, else the empty text.
  static std::string ConfiguredPath();

  // Loads the configured key, raising the errors Apply would raise, so that a service can refuse to
  // start without a usable key.
  static void Verify();
  // Reads and checks the key file at `path` as it is on disk now, whatever is kept in memory, raising
  // the errors a first load would raise; keeps nothing. For a readiness check that must notice a key
  // file removed or spoilt since the key was loaded, before the next start fails on it.
  static void CheckFile(const std::string& path);

  // Writes a new random 32-byte key to `path` with mode 0600. Refuses (error 5) to replace an existing
  // file or to follow a link; nothing is left behind when writing fails.
  static void GenerateKeyFile(const std::string& path);

 private:
  friend class TextTransform;
  // The key bytes for the configured path, loaded on first use and kept for the life of the process (so
  // the span stays valid); errors name `source`.
  static std::span<const unsigned char> Load(const char* source);
};

}  // namespace tallo
