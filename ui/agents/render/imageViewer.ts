// The image viewer as the shell's "image" dialog, which replies, captures, screenshots and the
// files tab open (shell/actions/imageViewer).

import { lazy } from "react";
import { registerDialog } from "../../shell/slots";

/** The viewer registered as the "image" dialog; its code loads the first time an image is enlarged. */
export function registerImageViewer(): () => void {
  return registerDialog("image", lazy(() => import("../thread/ImageViewer")));
}
