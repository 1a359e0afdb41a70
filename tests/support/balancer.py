#!/usr/bin/env python3
"""A small TCP load balancer for tests and the soak: every connection to 127.0.0.1:PORT goes to the
first backend, in the order given, that accepts it; a backend that is down is skipped.
    balancer.py PORT BACKEND_PORT [BACKEND_PORT...]"""
import asyncio
import sys


async def pipe(reader, writer):
    try:
        while data := await reader.read(65536):
            writer.write(data)
            await writer.drain()
    except (ConnectionError, asyncio.CancelledError):
        pass
    finally:
        try:
            writer.close()
        except Exception:
            pass


async def serve(client_reader, client_writer, backends):
    for port in backends:
        try:
            reader, writer = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", port), 2)
            break
        except (OSError, asyncio.TimeoutError):
            continue
    else:
        client_writer.close()
        return
    await asyncio.gather(pipe(client_reader, writer), pipe(reader, client_writer))


async def main():
    port, backends = int(sys.argv[1]), [int(p) for p in sys.argv[2:]]
    server = await asyncio.start_server(lambda r, w: serve(r, w, backends), "127.0.0.1", port)
    print(f"balancer on {port}", flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
