"""Small network probes for the mesh, run inside a computer's namespace:
  serve PORT          a TCP service answering "brellow\n" to every connection, until killed
  connect ADDR PORT   exits 0 when a TCP connection opens (3 s) and the service answers"""
import socket
import sys


def serve(port):
    listener = socket.create_server(("0.0.0.0", port), reuse_port=True)
    while True:
        connection, _ = listener.accept()
        with connection:
            connection.sendall(b"brellow\n")


def connect(address, port):
    try:
        with socket.create_connection((address, port), timeout=3) as connection:
            connection.settimeout(3)
            return 0 if connection.recv(16) == b"brellow\n" else 1
    except OSError:
        return 1


if __name__ == "__main__":
    if sys.argv[1] == "serve":
        serve(int(sys.argv[2]))
    else:
        sys.exit(connect(sys.argv[2], int(sys.argv[3])))
