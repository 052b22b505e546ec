// EDIT.EXE: the line editor on a field of the text screen.
//
//   EDIT X Y SIZE [TEXT]
//
// Places a field of SIZE bytes (its terminator included) holding TEXT at
// column X, row Y, lets the person edit it with kop_input, and then prints
// the result code, the text, and its bytes in hexadecimal, each on a line
// of its own. X, Y and SIZE go to the editor unchanged whenever they are
// 16-bit integers, so refused sizes can be tried too: the editor then
// returns -1 at once and TEXT stays as it was. DOS splits the command line
// at blanks: TEXT is the words after SIZE, joined by single blanks.
#include "demos/args.h"
#include "demos/demos.h"
#include "mkoplib/input.h"
#include "platform/crt.h"
#include "platform/dgroup.h"

// The caller's buffer: the largest field the editor takes.
DGROUP static char edit_buf[input_bak_bytes] = {};

static void edit_usage(void)
{
    crt::fputs("usage: EDIT X Y SIZE [TEXT]  (a field of SIZE bytes, the terminator included)\n"
               "keys: Ctrl-A, Ctrl-D move; BS deletes; RETURN ends; ESC cancels\n"
               "      (the left arrow sends BS, the right arrow is ignored; INS, DEL and the\n"
               "      function keys send ESC first, so they cancel)\n",
               crt::stderr);
}

static void edit_print_result(int16_t result)
{
    crt::printf("%d\n", int(result));
    crt::printf("%s\n", edit_buf);
    for (int16_t i = 0; edit_buf[i] != 0; i++) {
        crt::printf(i == 0 ? "%02X" : " %02X", unsigned(edit_buf[i] & 0xFF));
    }
    crt::printf("\n");
    crt::fflush(crt::stdout);
}

namespace edit {

int main(int argc, char **argv)
{
    int16_t x = 0, y = 0, size = 0;
    if (argc < 4 || !arg_int16(argv[1], &x) || !arg_int16(argv[2], &y) || !arg_int16(argv[3], &size)) {
        edit_usage();
        return demo_usage_status;
    }
    // A command line holds 126 bytes, so TEXT always fits the buffer.
    int16_t n = 0;
    for (int a = 4; a < argc; a++) {
        if (a > 4 && n < input_bak_bytes - 1) edit_buf[n++] = ' ';
        for (const char *p = argv[a]; *p != 0 && n < input_bak_bytes - 1; p++) edit_buf[n++] = *p;
    }
    edit_buf[n] = 0;
    edit_print_result(kop_input(x, y, edit_buf, size));
    return 0;
}

}  // namespace edit
