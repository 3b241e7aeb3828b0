// libcrypto's process-wide set-up, made before main() in every executable that links the core:
// libcrypto keeps its shared state until the process is gone instead of freeing it from an exit
// handler. Threads nobody joins (a run's browser bridge, the task pool's workers, an agent's
// turn, a runner's stdin writer) can still be ending while exit() runs; each one frees its
// per-thread libcrypto state as it ends, and an exit handler freeing the shared state at the
// same moment is a double free. The first initialisation decides, so this one has to come
// before any other use of libcrypto, libcurl's included; the system reclaims the memory.
#include <openssl/crypto.h>

namespace {

[[maybe_unused]] const bool kLibcryptoKeptPastExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

}  // namespace
