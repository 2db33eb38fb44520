/* The floor for one read-state from a script: a bare C client that connects
 * to 127.0.0.1:PORT, sends the 7 bytes of Read State to ID 1 and reads the 8
 * of the reply, nothing more (no checks beyond the byte count). Exit status 0
 * when 8 bytes came. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in board = {0};
    board.sin_family = AF_INET;
    board.sin_port = htons((unsigned short)atoi(argv[1]));
    board.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s < 0 || connect(s, (const struct sockaddr*)&board, sizeof board) != 0) return 1;
    static const unsigned char request[7] = {0x68, 0x01, 0xA7, 0x01, 0x00, 0xA7, 0x16};
    if (write(s, request, sizeof request) != (ssize_t)sizeof request) return 1;
    unsigned char reply[8];
    size_t got = 0;
    while (got < sizeof reply) {
        const ssize_t n = read(s, reply + got, sizeof reply - got);
        if (n <= 0) return 1;
        got += (size_t)n;
    }
    close(s);
    return 0;
}
