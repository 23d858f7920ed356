// The files waiting in a composer's tray: added by the attach button, a paste
// of an image or a drop, each with a preview when it is an image, and sent one
// by one when the user presses the send tile.

import { useCallback, useEffect, useRef, useState, type ClipboardEvent, type DragEvent, type RefObject } from 'react';
import type { PendingFile } from './types';
import { getClient } from '@/session';
import { useCustomizationStore } from '@/shell/stores/customization-store';
import { showAlert } from '@/shell/stores/alert-store';
import { HostFile, releaseHostFiles } from '@/shell/host/host-file';
import { uploadAndPost } from './uploads';
import { sendFailureText } from './outbox';

function limitBytes(): number {
  return useCustomizationStore.getState().maxUploadMb * 1024 * 1024;
}

let nextPendingId = 1;

const isImage = (file: File | HostFile) => file.type.startsWith('image/');

function withPreview(file: File | HostFile): PendingFile {
  const preview = file instanceof HostFile || !isImage(file) ? null : URL.createObjectURL(file);
  return { id: nextPendingId++, file, previewUrl: preview };
}

// Done with an entry: its preview revoked, a file the host holds let go.
const forget = (p: PendingFile) => {
  if (p.previewUrl) URL.revokeObjectURL(p.previewUrl);
  if (p.file instanceof HostFile) releaseHostFiles([p.file]);
};

const hasFiles = (e: DragEvent) => [...(e.dataTransfer?.types ?? [])].includes('Files');

/** The tray of the composer whose room roomRef holds. */
export function usePendingFiles(roomRef: RefObject<string>) {
  const [pendingFiles, setPendingFiles] = useState<PendingFile[]>([]);
  const [isUploading, setIsUploading] = useState(false);
  const [uploadProgress, setUploadProgress] = useState('');
  const [isDragOver, setIsDragOver] = useState(false);
  const dragDepth = useRef(0);
  // The tray as the upload run sees it: every change goes through updateTray,
  // so a run reads files added or removed while it awaits an upload.
  const pendingRef = useRef(pendingFiles);
  const updateTray = useCallback((change: (list: PendingFile[]) => PendingFile[]) => {
    pendingRef.current = change(pendingRef.current);
    setPendingFiles(pendingRef.current);
  }, []);
  // The file whose upload runs now, to cancel it when it leaves the tray.
  const uploading = useRef<{ id: number; abort: AbortController } | null>(null);
  const running = useRef(false);
  useEffect(
    () => () => {
      uploading.current?.abort.abort();
      pendingRef.current.forEach(forget);
      pendingRef.current = [];
    },
    [],
  );

  const addPendingFiles = useCallback(
    (files: Iterable<File | HostFile>) => {
      const added = [...files].map(withPreview);
      if (!added.length) return;
      updateTray((list) => [...list, ...added]);
      // A held image's preview, read (bounded) once it is in the tray.
      for (const entry of added) {
        const { file } = entry;
        if (!(file instanceof HostFile) || !isImage(file)) continue;
        void file.read().then((blob) => {
          if (!blob || !pendingRef.current.some((p) => p.id === entry.id)) return;
          const previewUrl = URL.createObjectURL(blob);
          updateTray((list) => list.map((p) => (p.id === entry.id ? { ...p, previewUrl } : p)));
        });
      }
    },
    [updateTray],
  );

  const removePendingFile = useCallback(
    (index: number) => {
      const gone = pendingRef.current[index];
      if (!gone) return;
      forget(gone);
      if (uploading.current?.id === gone.id) uploading.current.abort.abort();
      updateTray((list) => list.filter((p) => p.id !== gone.id));
    },
    [updateTray],
  );

  const handleFileUpload = useCallback(
    (file: File) => {
      const limit = limitBytes();
      if (file.size > limit) {
        showAlert(`Max upload ${useCustomizationStore.getState().maxUploadMb} MB`);
        return;
      }
      addPendingFiles([file]);
    },
    [addPendingFiles],
  );

  // Sends the tray's files one by one, in order, including those added while
  // the run goes on; a file removed meanwhile is skipped, or its upload
  // cancelled. A failure stops the run: the failed file keeps its error and
  // it and the files after it wait for the next press of the send tile.
  const handleSendPending = useCallback(async () => {
    if (running.current || pendingRef.current.length === 0) return;
    running.current = true;
    setIsUploading(true);
    const room = roomRef.current;
    const client = getClient();
    const tried = new Set<number>();
    const drop = (entry: PendingFile) => {
      forget(entry);
      updateTray((list) => list.filter((p) => p.id !== entry.id));
    };
    try {
      for (;;) {
        const waiting = pendingRef.current.filter((p) => !tried.has(p.id));
        const entry = waiting[0];
        if (!entry) break;
        tried.add(entry.id);
        setUploadProgress(`Uploading ${tried.size}/${tried.size + waiting.length - 1}...`);
        if (!client) {
          drop(entry);
          continue;
        }
        if (entry.file.size > limitBytes()) {
          showAlert(`Max upload ${useCustomizationStore.getState().maxUploadMb} MB`);
          drop(entry);
          continue;
        }
        const abort = new AbortController();
        uploading.current = { id: entry.id, abort };
        try {
          await uploadAndPost(client, room, entry.file, abort.signal);
          drop(entry);
        } catch (err) {
          // Removed from the tray while it went up: nothing was posted.
          if (abort.signal.aborted) continue;
          console.error('Failed to upload files:', err);
          const error = sendFailureText(err, '');
          updateTray((list) => list.map((p) => (p.id === entry.id ? { ...p, error } : p.error === undefined ? p : { ...p, error: undefined })));
          break;
        } finally {
          uploading.current = null;
        }
      }
    } finally {
      running.current = false;
      setIsUploading(false);
      setUploadProgress('');
    }
  }, [roomRef, updateTray]);

  const handlePaste = useCallback(
    (e: ClipboardEvent<HTMLTextAreaElement>) => {
      const item = [...e.clipboardData.items].find((it) => it.type.startsWith('image/'));
      const file = item?.getAsFile();
      if (!file) return;
      e.preventDefault();
      handleFileUpload(file);
    },
    [handleFileUpload],
  );

  const handleDragEnter = useCallback((e: DragEvent) => {
    e.preventDefault();
    dragDepth.current += 1;
    if (hasFiles(e)) setIsDragOver(true);
  }, []);
  const handleDragLeave = useCallback((e: DragEvent) => {
    e.preventDefault();
    dragDepth.current -= 1;
    if (dragDepth.current <= 0) {
      dragDepth.current = 0;
      setIsDragOver(false);
    }
  }, []);
  const handleDragOver = useCallback((e: DragEvent) => e.preventDefault(), []);
  const handleDrop = useCallback(
    (e: DragEvent) => {
      e.preventDefault();
      dragDepth.current = 0;
      setIsDragOver(false);
      addPendingFiles(e.dataTransfer?.files ?? []);
    },
    [addPendingFiles],
  );

  return {
    pendingFiles,
    isUploading,
    uploadProgress,
    isDragOver,
    handleSendPending,
    removePendingFile,
    addPendingFiles,
    handleFileUpload,
    handlePaste,
    handleDrop,
    handleDragOver,
    handleDragEnter,
    handleDragLeave,
  };
}
