import { defineConfig } from 'vite';

export default defineConfig({
  base: '/',
  oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    emptyOutDir: true,
    target: 'es2022',
    sourcemap: false,
  },
  // Development: `telvo-diru --serve --dev --port 8765`, then `npm run dev` and
  // open http://localhost:5173/#token=<the engine's token>.
  server: {
    port: 5173,
    strictPort: true,
    proxy: {
      '/bridge': { target: `ws://127.0.0.1:${process.env.TELVO_PORT ?? '8765'}`, ws: true },
    },
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
  },
});
