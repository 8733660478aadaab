#pragma once
// The one QApplication of a console test program, on the offscreen platform unless the caller
// chose another, with the Russian locale the console's texts are checked in.
class QApplication;

namespace zentrova::test {

QApplication& TestApplication();

} // namespace zentrova::test
