// Set-up every interface test file shares. The suite runs beside the native and window tests
// under CI's parallel load, where a view loaded on first use can take far longer than Testing
// Library's one-second default to appear: Vite transforms its code then, and React's retry of the
// suspended view came 3.5-5 s after the code had arrived while the app just mounted still rendered.
import { configure } from "@testing-library/react";

configure({ asyncUtilTimeout: 20_000 });
