// Set-up every interface test file shares. The suite runs beside the native and window tests
// under CI's parallel load, where a view's code loaded on first use (a dynamic import Vite
// transforms then) can take longer than Testing Library's one-second default to appear.
import { configure } from "@testing-library/react";

configure({ asyncUtilTimeout: 5000 });
