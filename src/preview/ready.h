// The readiness probe of a preview: does a server on the loopback port answer HTTP yet?
#pragma once

namespace brindlex {

// True when 127.0.0.1:port answers "GET /" with a 2xx or 3xx status line within 2 s. Ports
// below 1024 answer false without any network activity. Blocks up to about 6 s.
bool preview_ready(int port);

}  // namespace brindlex
