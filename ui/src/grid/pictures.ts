// Choosing a picture file for "Resimler": read as a data URL with its natural size.

/** Largest size a new picture takes on the sheet; bigger ones are scaled down, keeping their shape. */
const FIT = { width: 480, height: 360 };

export interface ChosenPicture {
  source: string;
  width: number;
  height: number;
}

/** The size a picture of `w` × `h` pixels takes when inserted. */
export function insertedSize(w: number, h: number): { width: number; height: number } {
  const k = Math.min(1, FIT.width / Math.max(1, w), FIT.height / Math.max(1, h));
  return { width: Math.max(1, Math.round(w * k)), height: Math.max(1, Math.round(h * k)) };
}

function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

function naturalSize(src: string): Promise<{ w: number; h: number } | null> {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve({ w: img.naturalWidth, h: img.naturalHeight });
    img.onerror = () => resolve(null);
    img.src = src;
  });
}

/** Opens the file picker for a PNG, JPEG or GIF; null when nothing (readable) was chosen. */
export function choosePicture(): Promise<ChosenPicture | null> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = 'image/png,image/jpeg,image/gif';
    input.style.display = 'none';
    document.body.appendChild(input);
    const done = (v: ChosenPicture | null) => {
      input.remove();
      resolve(v);
    };
    input.addEventListener('cancel', () => done(null));
    input.addEventListener('change', async () => {
      const file = input.files?.[0];
      if (!file) return done(null);
      try {
        const source = await readAsDataUrl(file);
        const size = await naturalSize(source);
        // An unreadable file still goes to the engine, which says what it accepts.
        done({ source, ...insertedSize(size?.w ?? 100, size?.h ?? 100) });
      } catch {
        done(null);
      }
    });
    input.click();
  });
}
